#!/usr/bin/env bash
# Makes the pictures in docs/ from the built program, each on a private X desktop of its own:
# the README's (and the same at 200 %, in docs/operating.md), and the three windows under the bare X desktop's look,
# GNOME's Adwaita dark and KDE's Breeze Dark, an alarm flashing and acknowledged. Breeze Dark
# needs plasma-integration for Qt 6 (Debian 13 on); a look whose platform theme is missing is
# left out, and said so.
#   usage: docs/make-pictures.sh [BUILD_DIR]        (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
program="$build/RV93"
themes=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)/platformthemes
export RV93_E2E_CACHE="$build/tests/e2e/cache" QT_QPA_PLATFORM=xcb
mkdir -p "$RV93_E2E_CACHE"
XDG_CACHE_HOME="$RV93_E2E_CACHE" fc-cache
shot() { python3 tests/e2e/screenshot.py "$program" "$@"; }
shot docs/screenshot.png
shot docs/screenshot-200.png 192
for look in default gnome-dark breeze-dark; do
    case $look in
        gnome-dark) plugin=libqgtk3.so ;;
        breeze-dark) plugin=KDEPlasmaPlatformTheme6.so ;;
        *) plugin= ;;
    esac
    if [ -n "$plugin" ] && [ ! -e "$themes/$plugin" ]; then
        echo "left out $look: no $themes/$plugin" >&2
        continue
    fi
    for stage in flashing acknowledged; do
        shot "docs/look-$look-$stage.png" "$look" "$stage"
    done
done
