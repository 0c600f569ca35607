#!/usr/bin/env bash
# Installs (as root, with apt-get) every Debian package that building,
# running and testing starsim needs, skipping what is already there.
set -euo pipefail

# libmpfr-dev is for the tests alone: the reference the engine's sine and
# cosine are checked against.
packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
  nlohmann-json3-dev libcli11-dev libstb-dev libfmt-dev libpng-dev libgif-dev
  libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev
  xvfb xauth xdotool imagemagick x11-utils locales xclip python3-xlib openbox
  clang libclang-rt-14-dev clang-format clang-tidy dpkg-dev desktop-file-utils
  python3-matplotlib parallel
  openssh-server openssh-client rsync
  # The page's build, and the browsers its tests drive (tests/web/).
  emscripten nodejs chromium firefox-esr
  # The Python package (python/): pybind11 and numpy to build it for Debian's
  # python3; pandas (its series as DataFrames), tqdm (its progress bars),
  # Dask's distributed, pytest, Pillow, nbformat, nbclient and ipykernel for
  # its tests and the notebook; venv, pip, setuptools and wheel for
  # `pip install .` (scripts/package-test.sh).
  pybind11-dev python3-dev python3-numpy python3-pandas python3-distributed python3-tqdm
  python3-pytest python3-pil python3-nbformat python3-nbclient python3-ipykernel
  python3-venv python3-pip python3-setuptools python3-wheel
  # The page's build: the font cut with fontTools (WOFF2 needs brotli), the
  # favicon written with Pillow, the icons drawn by rsvg-convert.
  fonttools python3-fonttools python3-brotli python3-pil librsvg2-bin
)
# openssh-server, openssh-client and rsync: the sweep test runs a sweep over
# an ssh server of its own on 127.0.0.1 (only the program /usr/sbin/sshd is
# used). Installed here, the package must not open the system's ssh service
# on port 22 (with password login) as a side effect: see below.

# On x86-64 the tests also cross-build for 64-bit ARM and run that build
# under qemu (scripts/cross-test.sh): Debian's cross compiler, the arm64
# libraries through multiarch (the header-only ones are shared) and qemu-user.
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
  packages+=(
    g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user
    libpng-dev:arm64 libgif-dev:arm64 libgtest-dev:arm64 libbenchmark-dev:arm64 libstdc++6:arm64
    libmpfr-dev:arm64
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  # A service that this installs is not started (Debian's maintainer scripts
  # ask policy-rc.d), unless the machine has a policy of its own.
  policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    trap '$sudo rm -f "$policy"' EXIT
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
  fi
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [ -n "$policy" ]; then
    $sudo rm -f "$policy"
    trap - EXIT
  fi
  # Nor does the ssh service start at the next boot, when this installed it.
  if [[ " ${missing[*]} " == *" openssh-server "* ]] && [ -d /run/systemd/system ]; then
    $sudo systemctl disable ssh.service ssh.socket >/dev/null 2>&1 || true
  fi
fi

# The browser tests drive Debian's chromium and firefox-esr through
# puppeteer-core from the npm registry (tests/web/package-lock.json; no
# browser of its own). nodejs
# may come from another repository with npm inside it.
command -v npm >/dev/null || $sudo apt-get install -y -qq --no-install-recommends npm

# The tests check that number formatting ignores the process locale, which
# needs one locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
