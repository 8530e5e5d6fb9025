#!/bin/sh
# render_dialogs --help prints its usage and exits 0; an unknown option
# exits 2. Neither writes pictures into a folder named after the option.
# Usage: render_dialogs_help.sh PROGRAM SCRATCH_FOLDER
set -u
program=$1
cd "$2" || exit 1
rm -rf -- ./--help ./--bogus usage.txt

"$program" --help >usage.txt
status=$?
[ "$status" -eq 0 ] || { echo "--help exited with $status"; exit 1; }
grep -q '^Usage: .*render_dialogs \[options\] \[folder\]$' usage.txt || { echo "no usage line:"; cat usage.txt; exit 1; }

"$program" --bogus 2>/dev/null
status=$?
[ "$status" -eq 2 ] || { echo "--bogus exited with $status"; exit 1; }

for f in ./--help ./--bogus; do
    [ ! -e "$f" ] || { echo "$f was created"; exit 1; }
done
echo "usage printed, nothing written"
