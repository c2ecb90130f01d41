#include "vision/range_bounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vision/hue_frame.h"

namespace {

// The most pixels no face can keep out that are kept, to choose a narrower core by.
constexpr size_t mostWithin = 10000;

// The fewest pixels a core is read from; a smaller region is read whole.
constexpr int minCorePixels = 20;

// Where nothing in the frame is in the way, a hue bound keeps to within this of the marker's.
constexpr int hueReach = 30;

// How far beyond the region a pixel must lie on a bound for that bound to stay clear of it when
// the light changes: hue hardly moves, saturation a little, value with the light itself.
constexpr double hueRoom = 6;
constexpr double saturationRoom = 30;
constexpr double valueRoomShare = 0.3;  // of the region's lowest value

// The value at `share` of the way up a 256-bin histogram of `total` samples.
int percentile(const std::array<int, 256>& histogram, int total, double share) {
    const double wanted = share * total;
    double seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen > wanted) {
            return v;
        }
    }
    return 255;
}

// How far beyond the inside a pixel must lie on each face to stay clear of it.
std::array<double, faceCount> roomPerFace(const Box& inner) {
    const double valueRoom = std::max(1.0, valueRoomShare * inner.face[ValueMin]);
    return {hueRoom, hueRoom, saturationRoom, saturationRoom, valueRoom, valueRoom};
}

}  // namespace

Box readCore(const cv::Mat& centred, const cv::Mat& region, double trim) {
    // The mask's erosion takes the edge anyway. The extreme 2 % may leave a hole, which keeps
    // the blob whole.
    cv::Mat core;
    cv::erode(region, core, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    if (cv::countNonZero(core) < minCorePixels) {
        core = region;
    }
    std::array<std::array<int, 256>, 3> histograms{};
    int total = 0;
    for (int y = 0; y < core.rows; ++y) {
        const uchar* inCore = core.ptr<uchar>(y);
        const cv::Vec3b* pixel = centred.ptr<cv::Vec3b>(y);
        for (int x = 0; x < core.cols; ++x) {
            if (inCore[x]) {
                ++total;
                for (int c = 0; c < 3; ++c) {
                    ++histograms[c][pixel[x][c]];
                }
            }
        }
    }
    Box values{};
    for (int c = 0; c < 3; ++c) {
        values.face[2 * c] = percentile(histograms[c], total, trim);
        values.face[2 * c + 1] = percentile(histograms[c], total, 1 - trim);
    }
    return values;
}

namespace {

// How far beyond each face of `inner` a value lies (0 where it does not), and that weighted by
// how far it must lie to stay clear when the light changes, for every value of the channel; the
// value faces for each light, whose values are scaled by the light.
struct FaceTable {
    std::array<int, 256> past;
    std::array<float, 256> score;
};
FaceTable tableFor(const Box& inner, int face, double room, double valueScale) {
    FaceTable table{};
    for (int v = 0; v < 256; ++v) {
        const int lit = std::min(255, static_cast<int>(std::lround(v * valueScale)));
        const int past = face % 2 == 0 ? inner.face[face] - lit : lit - inner.face[face];
        table.past[v] = std::max(0, past);
        table.score[v] = static_cast<float>(table.past[v] / room);
    }
    return table;
}

// One light: each value as the light shows it, and the six faces' tables, in face order.
struct LightTables {
    std::array<uchar, 256> value;
    std::array<FaceTable, faceCount> faces;
};
std::vector<LightTables> lightTables(const Box& inner, const std::vector<double>& valueScales) {
    const std::array<double, faceCount> room = roomPerFace(inner);
    std::vector<LightTables> lights(valueScales.size());
    for (size_t k = 0; k < valueScales.size(); ++k) {
        for (int v = 0; v < 256; ++v) {
            lights[k].value[v] =
                static_cast<uchar>(std::min(255L, std::lround(v * valueScales[k])));
        }
        for (int f = 0; f < faceCount; ++f) {
            lights[k].faces[f] = tableFor(inner, f, room[f], f / 2 == 2 ? valueScales[k] : 1.0);
        }
    }
    return lights;
}

// The face that keeps out a pixel whose 3x3 neighborhood spans `low` to `high`: the one it lies
// farthest beyond, weighted; -1 where it lies beyond none.
int faceFor(const std::array<FaceTable, faceCount>& tables, const cv::Vec3b& low,
            const cv::Vec3b& high) {
    int best = -1;
    float bestScore = 0;
    for (int f = 0; f < faceCount; ++f) {
        const float score = tables[f].score[f % 2 == 0 ? low[f / 2] : high[f / 2]];
        if (score > bestScore) {
            bestScore = score;
            best = f;
        }
    }
    return best;
}

}  // namespace

Neighborhoods readNeighborhoods(const cv::Mat& centred, const cv::Mat& ignore) {
    // What would survive the mask's erosion is a pixel whose whole 3x3 neighborhood lies in the
    // range: the neighborhood's least and greatest value in each channel must.
    cv::Mat lows, highs;
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::erode(centred, lows, square);
    cv::dilate(centred, highs, square);
    Neighborhoods neighborhoods;
    for (int y = 0; y < centred.rows; ++y) {
        const uchar* ignored = ignore.ptr<uchar>(y);
        const cv::Vec3b* low = lows.ptr<cv::Vec3b>(y);
        const cv::Vec3b* high = highs.ptr<cv::Vec3b>(y);
        for (int x = 0; x < centred.cols; ++x) {
            // Hues beyond the reach a hue bound keeps to are kept out by it, whatever else.
            if (!ignored[x] && high[x][0] >= ownHue - hueReach && low[x][0] <= ownHue + hueReach) {
                neighborhoods.emplace_back(low[x], high[x]);
            }
        }
    }
    return neighborhoods;
}

KeptOut findWhatToKeepOut(const Neighborhoods& neighborhoods, const Box& inner,
                          const std::vector<double>& valueScales) {
    const std::vector<LightTables> lights = lightTables(inner, valueScales);
    const int* in = inner.face;
    KeptOut keptOut{{in[HueMin] - (ownHue - hueReach), (ownHue + hueReach) - in[HueMax],
                     in[SaturationMin], -1, in[ValueMin], -1},
                    {}};
    for (const auto& [low, high] : neighborhoods) {
        for (const LightTables& light : lights) {
            const int face = faceFor(light.faces, low, high);
            if (face < 0) {
                // Its whole neighborhood lies within the inside's values, in this light.
                if (keptOut.within.size() < mostWithin) {
                    keptOut.within.emplace_back(cv::Vec3b(low[0], low[1], light.value[low[2]]),
                                                cv::Vec3b(high[0], high[1], light.value[high[2]]));
                }
                continue;
            }
            const int side = face % 2 == 0 ? low[face / 2] : high[face / 2];
            const int beyond = light.faces[face].past[side];
            if (keptOut.nearest[face] < 0 || beyond < keptOut.nearest[face]) {
                keptOut.nearest[face] = beyond;
            }
        }
    }
    return keptOut;
}

void keepOutToo(KeptOut& keptOut, const KeptOut& more) {
    for (int f = 0; f < faceCount; ++f) {
        if (keptOut.nearest[f] < 0 ||
            (more.nearest[f] >= 0 && more.nearest[f] < keptOut.nearest[f])) {
            keptOut.nearest[f] = more.nearest[f];
        }
    }
    const size_t room = mostWithin - std::min(mostWithin, keptOut.within.size());
    keptOut.within.insert(keptOut.within.end(), more.within.begin(),
                          more.within.begin() + std::min(room, more.within.size()));
}

int countInside(const std::vector<std::pair<cv::Vec3b, cv::Vec3b>>& within, const Box& box) {
    return static_cast<int>(
        std::count_if(within.begin(), within.end(), [&box](const auto& neighborhood) {
            for (int c = 0; c < 3; ++c) {
                if (neighborhood.first[c] < box.face[2 * c] ||
                    neighborhood.second[c] > box.face[2 * c + 1]) {
                    return false;
                }
            }
            return true;
        }));
}

Box placeFaces(const Box& inner, const KeptOut& keptOut) {
    Box bounds;
    for (int f = 0; f < faceCount; ++f) {
        const int half = keptOut.nearest[f] < 0 ? 255 : keptOut.nearest[f] / 2;
        bounds.face[f] = f % 2 == 0 ? inner.face[f] - half : inner.face[f] + half;
    }
    bounds.face[HueMin] = std::max(bounds.face[HueMin], ownHue - hueReach);
    bounds.face[HueMax] = std::min(bounds.face[HueMax], ownHue + hueReach);
    return bounds;
}

HsvRange placeBounds(const Box& inner, const KeptOut& keptOut, int centre) {
    return plainRange(placeFaces(inner, keptOut), centre);
}

Box turnedRange(const HsvRange& range, int centre) {
    return {{turnedHue(std::min(range.hMin, hueTop), centre),
             turnedHue(std::min(range.hMax, hueTop), centre), range.sMin,
             std::min(range.sMax, saturationTop), range.vMin, std::min(range.vMax, valueTop)}};
}

HsvRange plainRange(const Box& box, int centre) {
    return {plainHue(box.face[HueMin], centre),   plainHue(box.face[HueMax], centre),
            std::max(box.face[SaturationMin], 0), std::min(box.face[SaturationMax], saturationTop),
            std::max(box.face[ValueMin], 0),      std::min(box.face[ValueMax], valueTop)};
}

Box unite(const Box& a, const Box& b) {
    Box both;
    for (int f = 0; f < faceCount; ++f) {
        both.face[f] = f % 2 == 0 ? std::min(a.face[f], b.face[f]) : std::max(a.face[f], b.face[f]);
    }
    return both;
}
