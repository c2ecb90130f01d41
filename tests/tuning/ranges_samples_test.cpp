// The samples a ranges file keeps of each marker's colors: on lines of their own after the table
// and the lock, read back as written, refused with the line and what is wrong, merged with their
// color's range, and kept to the last teach and the newest adds.
#include <gtest/gtest.h>

#include "tuning/ranges_content.h"
#include "tuning/threshold_table.h"

namespace {

const HsvRange table[markerColorCount] = {
    {48, 68, 150, 255, 120, 255}, {170, 5, 190, 255, 160, 255}, {110, 125, 200, 255, 0, 255}};
const HsvRange morning{178, 2, 238, 255, 167, 220}, afternoon{179, 3, 234, 255, 115, 155};

RangesContent contentWith(std::vector<HsvRange> redSamples,
                          std::optional<ColorLock> lock = std::nullopt) {
    RangesContent content;
    std::copy(std::begin(table), std::end(table), content.table);
    content.lock = lock;
    content.samples[Red] = std::move(redSamples);
    return content;
}

const std::string morningLine =
    "red sample: H_MIN 178 H_MAX 2 S_MIN 238 S_MAX 255 V_MIN 167 V_MAX 220\n";
const std::string afternoonLine =
    "red sample: H_MIN 179 H_MAX 3 S_MIN 234 S_MAX 255 V_MIN 115 V_MAX 155\n";

TEST(RangesSamples, AreWrittenAfterTheTableAndTheLockAndReadBack) {
    const std::string tableText = formatThresholdTable(table);
    const struct {
        const char* name;
        RangesContent content;
        std::string text;
    } cases[] = {
        {"none", contentWith({}), tableText},
        {"one", contentWith({morning}), tableText + morningLine},
        {"two, oldest first", contentWith({morning, afternoon}),
         tableText + morningLine + afternoonLine},
        {"after the lock", contentWith({morning}, ColorLock{4600, 250, std::nullopt}),
         tableText + "camera: locked WB_TEMPERATURE 4600 EXPOSURE 250\n" + morningLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatRanges(c.content), c.text);
        RangesContent read;
        ASSERT_EQ(parseRanges(c.text + "\r\n", read), std::nullopt);
        EXPECT_EQ(formatRanges(read), c.text);
    }
    // Green's and blue's come in their own lines, in color order.
    RangesContent all = contentWith({morning});
    all.samples[Blue] = {{112, 118, 240, 255, 150, 230}};
    all.samples[Green] = {{58, 60, 208, 238, 189, 235}};
    const std::string text = formatRanges(all);
    EXPECT_LT(text.find("green sample:"), text.find("red sample:"));
    EXPECT_LT(text.find("red sample:"), text.find("blue sample:"));
    RangesContent read;
    ASSERT_EQ(parseRanges(text, read), std::nullopt);
    EXPECT_EQ(read, all);
}

// Written by hand, the lines after the table may come in another order, with blank lines
// between: they read as the program would have written them.
TEST(RangesSamples, TheLockAndTheSamplesInAnyOrderWithBlankLinesBetween) {
    const RangesContent content =
        contentWith({morning, afternoon}, ColorLock{4600, 250, std::nullopt});
    const std::string tableText = formatThresholdTable(table);
    const std::string lock = "camera: locked WB_TEMPERATURE 4600 EXPOSURE 250\n";
    const std::string texts[] = {
        tableText + "\n" + lock + morningLine + afternoonLine,
        tableText + morningLine + afternoonLine + lock,
        tableText + morningLine + "\n  \n" + lock + "\n" + afternoonLine + "\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        RangesContent read;
        ASSERT_EQ(parseRanges(text, read), std::nullopt);
        EXPECT_EQ(read, content);
    }
}

TEST(RangesSamples, ADamagedSampleIsRefusedNamingItsLine) {
    const std::string tableText = formatThresholdTable(table);
    const struct {
        const char* name;
        std::string lines;
        const char* problem;
    } cases[] = {
        {"a hue past the scale",
         "red sample: H_MIN 180 H_MAX 2 S_MIN 238 S_MAX 255 V_MIN 1 V_MAX 2\n",
         "line 4: H_MIN needs a whole number from 0 to 179, not \"180\""},
        {"a value past the scale",
         "blue sample: H_MIN 1 H_MAX 2 S_MIN 238 S_MAX 255 V_MIN 1 V_MAX 256\n",
         "line 4: V_MAX needs a whole number from 0 to 255, not \"256\""},
        {"a label missing", "green sample: H_MIN 1 H_MAX 2 S_MIN 3 V_MIN 1 V_MAX 2\n",
         "line 4: S_MAX is missing"},
        {"no such color", "yellow sample: H_MIN 1 H_MAX 2 S_MIN 3 S_MAX 4 V_MIN 1 V_MAX 2\n",
         "line 4: unexpected \"yellow\" (a sample's line starts with green, red or blue)"},
        {"a saturation minimum above its maximum",
         "blue sample: H_MIN 100 H_MAX 106 S_MIN 240 S_MAX 60 V_MIN 150 V_MAX 200\n",
         "line 4: blue sample's S_MIN 240 lies above its S_MAX 60"},
        {"a value minimum above its maximum",
         "\ngreen sample: H_MIN 50 H_MAX 60 S_MIN 120 S_MAX 160 V_MIN 250 V_MAX 3\n",
         "line 5: green sample's V_MIN 250 lies above its V_MAX 3"},
        {"a hue that wraps round most of the circle",
         "green sample: H_MIN 70 H_MAX 43 S_MIN 120 S_MAX 160 V_MIN 100 V_MAX 200\n",
         "line 4: green sample's hue from H_MIN 70 round to H_MAX 43 spans 154 of 180 hues; a "
         "marker's spans far fewer"},
        {"a ninth of one color",
         [] {
             std::string nine;
             for (int i = 0; i < 9; ++i) {
                 nine += "red sample: H_MIN 1 H_MAX 2 S_MIN 3 S_MAX 4 V_MIN 1 V_MAX 2\n";
             }
             return nine;
         }(),
         "line 12: more than 8 samples of red"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RangesContent read = contentWith({morning});
        EXPECT_EQ(parseRanges(tableText + c.lines, read), std::optional<std::string>(c.problem));
        EXPECT_EQ(read, contentWith({morning})) << "changed";
    }
}

// A color's samples travel with its range: a sample added elsewhere is taken in with it, and
// both changing it differently is a conflict.
TEST(RangesSamples, MergeWithTheirColorsRange) {
    const RangesContent base = contentWith({morning});
    RangesContent theirs = contentWith({morning, afternoon});
    theirs.table[Red].vMin = 100;
    RangesMerge merge = mergeRanges(base, base, theirs);
    EXPECT_TRUE(merge.takenIn[Red]);
    EXPECT_FALSE(merge.conflict[Red]);
    EXPECT_EQ(merge.content, theirs);
    // Only a sample changed: still red's change.
    merge = mergeRanges(base, base, contentWith({afternoon}));
    EXPECT_TRUE(merge.takenIn[Red]);
    EXPECT_EQ(merge.content.samples[Red].size(), 1u);
    // Here a teach started the samples anew; there an add added one: this program's stay.
    const RangesContent ours = contentWith({afternoon});
    merge = mergeRanges(base, ours, theirs);
    EXPECT_TRUE(merge.conflict[Red]);
    EXPECT_EQ(merge.content, ours);
}

TEST(RangesSamples, AFullColorKeepsItsTeachAndItsNewestAdds) {
    markerSamples[Blue].clear();
    for (int i = 0; i < 12; ++i) {
        addSample(Blue, {100 + i, 120, 200, 255, 100, 255});
    }
    ASSERT_EQ(markerSamples[Blue].size(), mostSamples);
    EXPECT_EQ(markerSamples[Blue].front().hMin, 100);  // the teach's
    EXPECT_EQ(markerSamples[Blue][1].hMin, 105);
    EXPECT_EQ(markerSamples[Blue].back().hMin, 111);
    markerSamples[Blue].clear();
}

}  // namespace
