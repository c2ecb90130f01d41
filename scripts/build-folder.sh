# Sourced by the scripts: `build` is the build folder as an absolute path, BUILD_DIR (default
# build) taken as it is when absolute, and within the checkout when relative. `checkout` must be
# set to the checkout's absolute path first.
case "${BUILD_DIR:-build}" in
  /*) build=$BUILD_DIR ;;
  *) build=$checkout/${BUILD_DIR:-build} ;;
esac
