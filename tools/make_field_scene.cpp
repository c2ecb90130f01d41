// Writes a field scene (see field_scene.h) as a one-frame recording, and prints where its
// markers are, one "color x y radius" line each:
//
//   make_field_scene SEED DIRECTORY      writes DIRECTORY/0000.png
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "field_scene.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_field_scene SEED DIRECTORY\n");
        return 2;
    }
    const FieldScene scene = drawFieldScene(std::atoi(argv[1]));
    if (!cv::imwrite(std::string(argv[2]) + "/0000.png", scene.image)) {
        std::fprintf(stderr, "make_field_scene: cannot write in %s\n", argv[2]);
        return 1;
    }
    for (const FieldMarker& marker : scene.markers) {
        std::printf("%s %d %d %d\n", markerColorName(marker.color), marker.center.x,
                    marker.center.y, marker.radius);
    }
}
