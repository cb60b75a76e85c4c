#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Orvane need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config git patchelf
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    qt6-base-dev libgl-dev
    libgdal-dev libproj-dev gdal-bin proj-bin libopenjp2-7-dev libicu-dev
    libboost-locale-dev gettext
    python3-dev pybind11-dev
    libjsoncpp-dev libpugixml-dev
    libcurl4-openssl-dev ca-certificates openssl
    libpq-dev unixodbc-dev odbc-postgresql
    postgresql-15 postgresql-15-postgis-3
    libxml2-dev libxml2-utils
    python3 python3-owslib python3-gdal python3-numpy
    xvfb xauth time xdotool x11-utils x11-apps
    strace
    qt6-translations-l10n
    clang libclang-rt-14-dev
    locales
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

# The German and British locales that the language switch and its tests use.
ensure_locales() {
    local need=()
    for l in de_DE.UTF-8 en_GB.UTF-8; do
        locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || need+=("$l")
    done
    [ ${#need[@]} -eq 0 ] && return 0
    for l in "${need[@]}"; do
        grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" >> /etc/locale.gen
    done
    locale-gen >/dev/null
}

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    ensure_locales
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_locales
