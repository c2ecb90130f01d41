#!/usr/bin/env python3
"""An example consumer of the tracker's status file, in Python 3 with its standard library only.

It applies the same rules as examples/status_reader.cpp and prints the same lines:

    python3 status_reader.py PATH

For the bowl and for the mouth it prints the offsets, one line such as
    mouth: y -9800 z 12000
only while all of these hold:
- the file reads as one whole JSON object (while the tracker rewrites it in place, a read may
  catch the new content with the end of the old: that is "not yet");
- the tracker runs and has its camera: "running" true, "camera_lost" false;
- the file is fresh: its "time" (when the frame was captured) and its modification time are both
  within 2 x "period_ms" of now (a time in the future counts as stale: the clock was set back);
- the offset's marker (blue for the bowl, red for the mouth) and the green reference were both
  seen in that frame ("seen"), each as exactly one blob, and neither blob covers more than a
  quarter of the frame (a range that takes in the background is no marker).
Otherwise it prints one line that says why, once per change, not at every look. Ends on Ctrl-C.

The file is opened, read and closed for every look (the tracker replaces it, so a file kept open
would go on showing the old one), and its modification time is taken from the very file read.
It looks every 20 ms.
"""

import json
import math
import os
import stat
import sys
import time

# A blob covering more of the frame than this is taken for background, not for a marker.
LARGEST_MARKER_SHARE = 0.25


def read_published_file(path):
    """The file's text and modification time (Unix seconds), or None when it cannot be read."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        status = os.fstat(fd)
        if not stat.S_ISREG(status.st_mode):
            return None
        chunks = []
        while True:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            chunks.append(chunk)
        return b"".join(chunks).decode("utf-8", "replace"), status.st_mtime_ns / 1e9
    except OSError:
        return None
    finally:
        os.close(fd)


def not_acted_on(offset, key, why):
    """A verdict: the key that counts as a change, and the line to print."""
    return key, offset + ": not acted on: " + why


def why_not_file(status, now, modified):
    """(key, why) when the file as a whole cannot be acted on, else None."""
    if not status["running"]:
        return "stopped", "the tracker has stopped"
    if status["camera_lost"]:
        return "camera lost", "the tracker's camera is lost"
    captured = status["time"]
    if captured > now or modified > now:
        return "future", "the status file is dated in the future"
    period_ms = status["period_ms"]
    if (now - min(captured, modified)) * 1000 > 2.0 * period_ms:
        return "stale", "the status file is stale (not renewed within 2 x %d ms)" % period_ms
    return None


def why_not_marker(status, name):
    """(key, why) when the marker `name` cannot be acted on, else None."""
    marker = status["markers"][name]
    if marker["last_seen_ms"] is None:
        return "never " + name, name + " never seen"
    if not marker["seen"]:
        return "unseen " + name, "%s not seen for %.1f s" % (name, marker["last_seen_ms"] / 1000)
    if marker["blobs"] != 1:
        blobs = str(marker["blobs"])
        return "blobs " + name + blobs, name + " shows " + blobs + " blobs"
    share = marker["area"] / (status["width"] * status["height"])
    if share > LARGEST_MARKER_SHARE:
        percent = int(math.floor(share * 100 + 0.5))
        return "large " + name, "%s's blob covers %d %% of the frame" % (name, percent)
    return None


def judge(offset, target, status, now, modified):
    """Whether the offset, made from `target`'s position against green's, may be acted on."""
    why = why_not_file(status, now, modified)
    if why:
        return not_acted_on(offset, *why)
    if status[offset] is None:
        return not_acted_on(offset, "no offsets", "no offsets yet (no marker seen so far)")
    for name in (target, "green"):
        why = why_not_marker(status, name)
        if why:
            return not_acted_on(offset, *why)
    values = status[offset]
    line = "%s: y %d z %d" % (offset, values["y"], values["z"])
    return line, line


def main():
    if len(sys.argv) != 2:
        print("usage: status_reader.py PATH", file=sys.stderr)
        return 2
    path = sys.argv[1]
    said = {"bowl": None, "mouth": None}
    while True:
        reading = read_published_file(path)
        now = time.time()
        verdicts = []
        for offset, target in (("bowl", "blue"), ("mouth", "red")):
            if reading is None:
                verdicts.append(not_acted_on(offset, "absent", "no status file (yet)"))
                continue
            try:
                status = json.loads(reading[0])
                verdicts.append(judge(offset, target, status, now, reading[1]))
            except (ValueError, KeyError, TypeError):
                # Only while the tracker rewrites the file in place can a read catch a mix.
                verdicts.append(not_acted_on(offset, "incomplete", "an incomplete read (not yet)"))
        for offset, (key, line) in zip(("bowl", "mouth"), verdicts):
            if key != said[offset]:
                print(line, flush=True)
                said[offset] = key
        time.sleep(0.02)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
