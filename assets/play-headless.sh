#!/bin/sh
# The headless demo, for a machine with no display: plays the planned demo
# run and writes its pictures under out/.
set -eu
BUILD=${1:-build}
cd "$(dirname "$0")/.."
mkdir -p out
seed=$(cat assets/demo.seed)
"$BUILD/hsim" --headless --seed "$seed" --input assets/demo.script \
    --screenshot out/demo-last.png --contact-sheet out/demo-sheet.png \
    --capture out/demo.gif --small-gif
echo
echo "No display found, so the demo ran headless. Its pictures:"
echo "  $(pwd)/out/demo-last.png   the last frame: the boat caught, sinking under the pursuer"
echo "  $(pwd)/out/demo-sheet.png  frames from across the run"
echo "  $(pwd)/out/demo.gif        the whole run, animated (every 2nd frame, half size)"
