// Writes a field scene (see field_scene.h) as a one-frame recording, and prints where its
// markers are, one "color x y radius" line each, followed by "ground x y" where a marker lies on
// or against a large area of its own hue (a point of that area, away from the marker):
//
//   make_field_scene SEED DIRECTORY [own-color] [WIDTHxHEIGHT]    writes DIRECTORY/0000.png
//
// With "own-color", the scene's markers lie on or against such areas by turns. The scene is
// 640x480 unless a size is given.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "field_scene.h"

int main(int argc, char** argv) {
    bool ownColor = false;
    cv::Size size(640, 480);
    bool valid = argc >= 3;
    for (int i = 3; i < argc && valid; ++i) {
        if (std::string(argv[i]) == "own-color" && !ownColor) {
            ownColor = true;
        } else {
            valid = std::sscanf(argv[i], "%dx%d", &size.width, &size.height) == 2 &&
                    size.width >= 64 && size.height >= 64 && size.width <= 8192 &&
                    size.height <= 8192;
        }
    }
    if (!valid) {
        std::fprintf(stderr, "usage: make_field_scene SEED DIRECTORY [own-color] [WIDTHxHEIGHT]\n");
        return 2;
    }
    const FieldScene scene =
        drawFieldScene(std::atoi(argv[1]), size, Light{}, FieldHardship{ownColor, false});
    if (!cv::imwrite(std::string(argv[2]) + "/0000.png", scene.image)) {
        std::fprintf(stderr, "make_field_scene: cannot write in %s\n", argv[2]);
        return 1;
    }
    for (const FieldMarker& marker : scene.markers) {
        std::printf("%s %d %d %d", markerColorName(marker.color), marker.center.x, marker.center.y,
                    marker.radius);
        if (marker.ground.x >= 0) {
            std::printf(" ground %d %d", marker.ground.x, marker.ground.y);
        }
        std::printf("\n");
    }
}
