// Measures which offsets a consumer of the status file may act on through meals (meal_scene.h),
// run through the frame step: the "trusted" offsets, against the rule before them (both markers
// seen, one blob each, neither covering a quarter of the frame), each as the share of the
// offsets whose markers were in view that it gave, and how many it gave wrongly (a marker
// hidden, or more than 8 px off the truth).
//
//   meal_score [MEALS]     (default: 8 meals of 60 frames at 640x480, 300 ms apart)
//
// MEAL_SCORE_VERBOSE=1 names each wrong trusted offset.
#include <cstdio>
#include <cstdlib>

#include "meal_measures.h"

int main(int argc, char** argv) {
    const int meals = argc > 1 ? std::atoi(argv[1]) : 8;
    MealScore total;
    for (int seed = 0; seed < meals; ++seed) {
        const MealScore meal = scoreMeal(drawMeal(seed));
        std::printf(
            "meal %d: %d offsets in view; trusted %d, %d wrongly; one blob each %d, %d "
            "wrongly\n",
            seed, meal.inView, meal.trusted, meal.trustedWrong, meal.oneBlob, meal.oneBlobWrong);
        if (std::getenv("MEAL_SCORE_VERBOSE")) {
            for (const std::string& wrong : meal.wrongs) {
                std::printf("  %s\n", wrong.c_str());
            }
        }
        total += meal;
    }
    const double share = total.inView ? 100.0 / total.inView : 0;
    std::printf("%d meals: %d offsets in view\n", meals, total.inView);
    std::printf("trusted: %d given (%.1f %%), %d wrong\n", total.trusted, total.trusted * share,
                total.trustedWrong);
    std::printf("one blob each (the rule before): %d given (%.1f %%), %d wrong\n", total.oneBlob,
                total.oneBlob * share, total.oneBlobWrong);
}
