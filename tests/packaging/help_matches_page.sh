#!/usr/bin/env bash
# help_matches_page.sh PROGRAM PAGE: every option PROGRAM's --help mentions is in the source
# of its manual page, and every option the page's OPTIONS section lists is in --help (which
# need not name itself), so neither can gain or lose an option alone.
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

# The OPTIONS section's terms: its lines that are not indented descriptions.
terms=$(awk '/^# /{in_options = ($0 == "# OPTIONS"); next} in_options && /^\*-/' "$page" |
  grep -oE '\*--?[A-Za-z0-9][A-Za-z0-9-]*\*' | tr -d '*' | { grep -vxE -- '-h|--help' || true; } | sort -u)
while read -r option; do
  [ -n "$option" ] || continue
  mentions "$option" <<<"$help" || {
    echo "$(basename "$page") lists $option, which --help does not name"
    status=1
  }
done <<<"$terms"
exit "$status"
