#!/usr/bin/env python3
"""An example consumer of the tracker's status file, in Python 3 with its standard library only.

It applies the same rules as examples/status_reader.cpp and prints the same lines:

    python3 status_reader.py PATH

For the bowl and for the mouth it prints the offsets, one line such as
    mouth: y -9800 z 12000
only while all of these hold:
- the file reads as one JSON object of the status file's form: every key there, of its type
  and within its range (a number that is not finite, a string where a boolean belongs, a
  width of 0, a negative area: the file is damaged, and nothing in it is acted on);
- the tracker runs and has its camera: "running" true, "camera_lost" false;
- the file is fresh: its "time" (when the frame was captured) and its modification time are both
  within 2 x "period_ms" of now (a time in the future counts as stale: the clock was set back);
- the tracker vouches for the offset: "trusted" holds it, which it does only where both of its
  markers (blue and green for the bowl, red and green for the mouth) were identified in that
  frame as the markers themselves, not look-alikes.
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

# No status file is larger, nor nests deeper.
LARGEST_FILE = 65536
DEEPEST_NESTING = 8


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
        chunks, size = [], 0
        while size <= LARGEST_FILE:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
        return b"".join(chunks), status.st_mtime_ns / 1e9
    except OSError:
        return None
    finally:
        os.close(fd)


def nesting(text):
    """How deep the text's objects and arrays nest, strings left out."""
    depth = deepest = 0
    in_string = escaped = False
    for c in text:
        if in_string:
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c in "[{":
            depth += 1
            deepest = max(deepest, depth)
        elif c in "]}":
            depth -= 1
    return deepest


def refuse(value):
    raise ValueError("not finite: " + value)


def finite(number):
    """A number too large for a whole number of 64 bits read as a float, as the C++ reader's
    library reads it; none that is not finite."""
    value = float(number)
    return value if math.isfinite(value) else refuse(number)


def whole_or_float(number):
    value = int(number)
    return value if -2**63 <= value < 2**64 else finite(number)


def parse(data):
    """The JSON value of the bytes, or None where they are no JSON in UTF-8, too large, too deep,
    or hold a number that is not finite."""
    if len(data) > LARGEST_FILE or data.startswith(b"\xef\xbb\xbf"):
        return None
    try:
        text = data.decode("utf-8")
        if nesting(text) > DEEPEST_NESTING:
            return None
        return json.loads(text, parse_constant=refuse, parse_float=finite,
                          parse_int=whole_or_float)
    except (ValueError, RecursionError):
        return None


class Damaged(Exception):
    """What makes a file no status file."""


def member(parent, key, path):
    if key not in parent:
        raise Damaged(path + key + " is missing")
    return parent[key]


def boolean(parent, key, path=""):
    value = member(parent, key, path)
    if not isinstance(value, bool):
        raise Damaged(path + key + " is not true or false")
    return value


def whole(parent, key, lowest, highest, path="", nullable=False):
    value = member(parent, key, path)
    if value is None and nullable:
        return None
    if isinstance(value, bool) or not isinstance(value, int) or not lowest <= value <= highest:
        raise Damaged("%s%s is not %sa whole number from %d to %d" %
                      (path, key, "null or " if nullable else "", lowest, highest))
    return value


def positive(parent, key, path=""):
    value = member(parent, key, path)
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not value > 0:
        raise Damaged(path + key + " is not a number above 0")
    return value


def obj(parent, key, path="", nullable=False):
    value = member(parent, key, path)
    if value is None and nullable:
        return None
    if not isinstance(value, dict):
        raise Damaged(path + key + " is not " + ("null or " if nullable else "") + "an object")
    return value


def check_offset(parent, key, path=""):
    offset = obj(parent, key, path, nullable=True)
    if offset is not None:
        for axis in ("y", "z"):
            whole(offset, axis, -10**13, 10**13, path + key + ".")


def check(status):
    """Raises Damaged, naming what, where the status file's form is broken; the checks and their
    order are the C++ reader's."""
    if not isinstance(status, dict):
        raise Damaged("it is not an object")
    boolean(status, "running")
    boolean(status, "camera_lost")
    positive(status, "time")
    whole(status, "period_ms", 1, 3600000)
    whole(status, "frame", 0, 10**15)
    whole(status, "width", 1, 100000)
    whole(status, "height", 1, 100000)
    markers = obj(status, "markers")
    for name in ("green", "red", "blue"):
        marker = obj(markers, name, "markers.")
        path = "markers." + name + "."
        whole(marker, "x", -10**9, 10**9, path)
        whole(marker, "y", -10**9, 10**9, path)
        boolean(marker, "seen", path)
        whole(marker, "last_seen_ms", 0, 10**15, path, nullable=True)
        whole(marker, "blobs", 0, 10**9, path)
        whole(marker, "area", 1, 10**12, path, nullable=True)
        identified = obj(marker, "marker", path, nullable=True)
        if identified is not None:
            whole(identified, "x", -10**9, 10**9, path + "marker.")
            whole(identified, "y", -10**9, 10**9, path + "marker.")
            whole(identified, "area", 1, 10**12, path + "marker.")
    check_offset(status, "bowl")
    check_offset(status, "mouth")
    trusted = obj(status, "trusted")
    check_offset(trusted, "bowl", "trusted.")
    check_offset(trusted, "mouth", "trusted.")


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


def why_not_identified(status, name):
    """(key, why) when the marker `name` was not identified in the frame, else None."""
    marker = status["markers"][name]
    if marker["marker"] is not None:
        return None
    if marker["last_seen_ms"] is None:
        return "never " + name, name + " never seen"
    if not marker["seen"]:
        return "unseen " + name, "%s not seen for %.1f s" % (name, marker["last_seen_ms"] / 1000)
    if marker["blobs"] > 1:
        blobs = str(marker["blobs"])
        return ("blobs " + name + blobs,
                name + " shows " + blobs + " blobs, none identified as the marker")
    return "unidentified " + name, name + " not identified as the marker"


def judge(offset, target, status, now, modified):
    """Whether the offset, made from `target`'s position against green's, may be acted on."""
    why = why_not_file(status, now, modified)
    if why:
        return not_acted_on(offset, *why)
    trusted = status["trusted"][offset]
    if trusted is None:
        for name in (target, "green"):
            why = why_not_identified(status, name)
            if why:
                return not_acted_on(offset, *why)
        return not_acted_on(offset, "untrusted", "not vouched for in this frame")
    line = "%s: y %d z %d" % (offset, trusted["y"], trusted["z"])
    return line, line


def verdict(offset, target, reading, now):
    if reading is None:
        return not_acted_on(offset, "absent", "no status file (yet)")
    status = parse(reading[0])
    if status is None:
        # A read that caught the tracker rewriting the file in place, or damage.
        return not_acted_on(offset, "unreadable",
                            "the status file does not read as JSON (caught mid-rewrite, or damaged)")
    try:
        check(status)
    except Damaged as damage:
        return not_acted_on(offset, "damaged " + str(damage),
                            "the status file is damaged (" + str(damage) + ")")
    return judge(offset, target, status, now, reading[1])


def main():
    if len(sys.argv) != 2:
        print("usage: status_reader.py PATH", file=sys.stderr)
        return 2
    path = sys.argv[1]
    said = {"bowl": None, "mouth": None}
    while True:
        reading = read_published_file(path)
        now = time.time()
        for offset, target in (("bowl", "blue"), ("mouth", "red")):
            key, line = verdict(offset, target, reading, now)
            if key != said[offset]:
                print(line, flush=True)
                said[offset] = key
        time.sleep(0.02)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
