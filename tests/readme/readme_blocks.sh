#!/usr/bin/env bash
# Prints the fenced code blocks of one language in one section of a Markdown file, one
# after another (the fences left out), so a test can run or compare exactly what README
# shows.
#
#   readme_blocks.sh README.md "Section heading" LANGUAGE
#
# The section runs from the "## Section heading" line to the next "## " heading. Exits 1
# when it holds no such block.
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: readme_blocks.sh FILE HEADING LANGUAGE" >&2; exit 2; }
awk -v heading="## $2" -v fence="\`\`\`$3" '
  $0 == heading { inside = 1; next }
  inside && /^## / { inside = 0 }
  inside && !block && $0 == fence { block = 1; found = 1; next }
  block && $0 == "```" { block = 0; next }
  block { print }
  END { exit found ? 0 : 1 }
' "$1"
