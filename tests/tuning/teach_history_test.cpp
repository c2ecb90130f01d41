// The history Ctrl+Z walks back: newest first, each gesture told as what it was.
#include <gtest/gtest.h>

#include "tuning/teach_history.h"

namespace {

// The range undoing red's teach puts back, as its expected line reads the same six numbers.
const HsvRange before{174, 186, 172, 234, 186, 256};

TEST(TeachHistory, UndoesNewestFirstAndTellsEachGesture) {
    TeachHistory history;
    // The fourth value is the range an undo restores, as each expected line below shows; the teach
    // of green restores the default table, hence H_MIN 43 to V_MAX 143.
    history.record({GestureKind::Teach, Red, {288, 213}, before, {}});
    history.record({GestureKind::Add, Red, {290, 215}, {170, 5, 190, 255, 160, 255}, {before}});
    history.record({GestureKind::Remove, Red, {40, 50}, {170, 5, 190, 255, 120, 255}, {before}});
    history.record({GestureKind::Teach, Green, {10, 20}, defaultThresholds[Green], {}});
    // The newest red gesture is the remove at (40,50), so lastPointOf passes over it to the add's
    // (290,215).
    EXPECT_EQ(history.lastPointOf(Red), cv::Point(290, 215)) << "a remove's point is no marker's";
    // Nothing was recorded for blue.
    EXPECT_EQ(history.lastPointOf(Blue), std::nullopt);
    const struct {
        std::string line;
        std::string note;
    } expected[] = {
        {"undid the teach of green from (10,20): green is back to H_MIN 43 H_MAX 70 S_MIN 86 "
         "S_MAX 143 V_MIN 87 V_MAX 143",
         "undid the teach of green"},
        {"undid the remove from red at (40,50): red is back to H_MIN 170 H_MAX 5 S_MIN 190 "
         "S_MAX 255 V_MIN 120 V_MAX 255",
         "undid the remove from red"},
        {"undid the add to red at (290,215): red is back to H_MIN 170 H_MAX 5 S_MIN 190 S_MAX "
         "255 V_MIN 160 V_MAX 255",
         "undid the add to red"},
        {"undid the teach of red from (288,213): red is back to H_MIN 174 H_MAX 186 S_MIN 172 "
         "S_MAX 234 V_MIN 186 V_MAX 256",
         "undid the teach of red"},
    };
    // Expected lines run opposite to the record order, since undo hands back the newest gesture
    // first.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.note);
        const std::optional<TeachHistory::Teach> undone = history.undo();
        ASSERT_TRUE(undone);
        EXPECT_EQ(describeUndo(*undone), e.line);
        EXPECT_EQ(noteOfUndo(*undone), e.note);
    }
    // Four records, four undos: the history is now empty.
    EXPECT_EQ(history.undo(), std::nullopt);
    // Undone gestures no longer count, so red has no point left.
    EXPECT_EQ(history.lastPointOf(Red), std::nullopt);
}

}  // namespace
