#!/usr/bin/env bash
# help_matches_page.sh PROGRAM PAGE: every option PROGRAM's --help mentions is in the source
# of its manual page, so no option reaches users undocumented.
set -euo pipefail
program=$1
page=$2

help=$(QT_QPA_PLATFORM=offscreen timeout 20 "$program" --help)
options() { grep -oE '(^|[^A-Za-z0-9_-])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed -E 's/^[^-]+//' | sort -u; }
mentions() { grep -qE -- "(^|[^A-Za-z0-9-])$1([^A-Za-z0-9-]|$)"; }

status=0
while read -r option; do
  mentions "$option" <"$page" || {
    echo "$(basename "$page"): no $option, which --help names"
    status=1
  }
done < <(options <<<"$help")

exit "$status"
