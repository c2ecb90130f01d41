// Which offsets the status file vouches for through meals (tools/meal_scene), run through the
// real frame step with ranges taught as an operator's Shift+click on each marker teaches them:
// never a wrong trusted offset (a marker hidden, or more than 8 px off the truth), and nearly
// every offset whose markers are in view given. The rule before "trusted" (both markers seen as
// one blob each) is counted beside, for what the meals hold: it acts on look-alikes.
#include <gtest/gtest.h>

#include "meal_measures.h"

namespace {

TEST(MealIdentity, NoWrongTrustedOffsetThroughEachHardship) {
    const struct {
        int seed;
        const char* hardship;
        double fewestGiven;  // of the offsets in view
    } meals[] = {
        {0, "sauce on a spoon travels to the mouth and past it", 0.98},
        {1, "a hand covers the mouth, a look-alike of its size far off", 0.98},
        {2, "a sweater of the mouth's color comes and goes", 0.98},
        {3, "the head turns quickly", 0.98},
        {4, "a knock shifts the whole picture for a frame", 0.98},
        {5, "two look-alikes of the mouth from the start, until a teach click", 0.95},
        {6, "sauce, a knock and two look-alikes from the start", 0.95},
        {7, "a hand over the mouth while the head turns far, a look-alike in view", 0.75},
    };
    MealScore total;
    for (const auto& meal : meals) {
        SCOPED_TRACE(meal.hardship);
        const MealScore score = scoreMeal(drawMeal(meal.seed));
        EXPECT_EQ(score.trustedWrong, 0) << ::testing::PrintToString(score.wrongs);
        EXPECT_GE(score.trusted, meal.fewestGiven * score.inView)
            << score.trusted << " of " << score.inView;
        total += score;
    }
    std::cout << "trusted: " << total.trusted << " of " << total.inView << " offsets in view, "
              << total.trustedWrong << " wrong; one blob each: " << total.oneBlob << ", "
              << total.oneBlobWrong << " wrong" << std::endl;
    EXPECT_GE(total.trusted, 0.96 * total.inView);
    EXPECT_GT(total.oneBlobWrong, 0) << "the meals hold no look-alike the rule before falls for";
}

}  // namespace
