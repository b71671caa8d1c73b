#!/bin/sh
# Installs every Debian package that building, running and testing need.
# Idempotent: apt-get runs only when something is missing.
set -e
PKGS="build-essential cmake ninja-build pkg-config git
qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n qt6-image-formats-plugins
libproj-dev proj-data proj-bin
libcurl4-openssl-dev ca-certificates libjpeg-dev
googletest libgtest-dev libgmock-dev libbenchmark-dev
clang libclang-rt-14-dev lld llvm
gdal-bin python3 python3-ezdxf
xvfb xauth x11-apps imagemagick fonts-dejavu-core time"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
