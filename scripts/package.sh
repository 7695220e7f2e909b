#!/usr/bin/env bash
# Builds the Debian package build-package/platefield_VERSION_ARCH.deb (an
# optimised build installed under /usr) and checks it with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Debian's hardening flags: stack protector, fortified C library calls,
# read-only relocations bound at start. The build type's -O3 comes after
# their -O2, and their -g is stripped from the packaged binary.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

# The package needs only what is installed, so the tests and benchmarks are
# not built: installing does not build everything first, and the installed
# targets are built by name below.
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DPLATEFIELD_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-package --parallel "$(nproc)" --target platefield
rm -f build-package/platefield_*.deb
(cd build-package && cpack -G DEB)

deb="$(ls build-package/platefield_*.deb)"
echo "lintian $deb"
lintian --fail-on error "$deb"
