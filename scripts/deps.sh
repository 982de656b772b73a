#!/usr/bin/env bash
# Install what the build and the tests need on Debian 12, when it is missing, and make
# sure the German locale that the locale tests use exists. Runs as root or through sudo.
set -euo pipefail

packages=(build-essential cmake ninja-build ccache pkg-config qt6-base-dev qt6-charts-dev qt6-svg-dev libgtest-dev
          libgmock-dev locales)
# The icon's PNG sizes are rendered with Qt's SVG module at build time; the install test
# validates the desktop entry; cpack -G DEB finds the runtime dependencies with
# dpkg-shlibdeps (dpkg-dev) and file.
packages+=(qt6-svg-dev desktop-file-utils dpkg-dev file)
# udev gives the vendor and model of the serial devices the settings dialog lists.
packages+=(libudev-dev)
# libsystemd: sd_notify for the service units (Type=notify, the watchdog). lintian checks the
# Debian package.
packages+=(libsystemd-dev lintian)
# The Prometheus exporter serves HTTP with libcivetweb (Debian's prometheus-cpp serves only
# the paths it registers and is built on the same server); promtool (package prometheus)
# checks its text in the tests.
packages+=(libcivetweb-dev prometheus)
# The MQTT feed publishes with libmosquitto; the tests start Debian's own broker.
packages+=(libmosquitto-dev mosquitto)
# A test ends a display server of its own (Xvfb) under the running program.
packages+=(xvfb)
# The message log's chain of links is made of SHA-256 digests from libcrypto.
packages+=(libssl-dev)
# The report's process test reads the PDF's text with pdftotext.
packages+=(poppler-utils)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

# de_DE.UTF-8 for the tests that check numbers and dates under German settings.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "Creating locale de_DE.UTF-8"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
