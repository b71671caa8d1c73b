#!/bin/sh
# Writes a random point file inside 1992 to standard output.
# Usage: bench/gen_points.sh plain|mixed LINES
#   plain: "X Y", 3 decimals, LF.
#   mixed: everyday layouts: numbered points with decimal commas and extra
#          columns, comma- and semicolon-separated, tabs, comment lines,
#          CR LF, 0 to 6 decimals.
set -eu
case $1 in
plain) awk -v n="$2" 'BEGIN { srand(7); for (i = 0; i < n; i++)
  printf "%.3f %.3f\n", 300000 + rand() * 450000, 200000 + rand() * 550000 }' ;;
mixed) awk -v n="$2" 'BEGIN { srand(9); for (i = 0; i < n; i++) {
  x = 300000 + rand() * 450000; y = 200000 + rand() * 550000; k = i % 8; d = int(rand() * 7)
  if (k == 0) { s = sprintf("P%d %.*f %.*f 101.25 kod", i, d, x, d, y); gsub(/\./, ",", s); print s }
  else if (k == 1) printf "# punkt %d\n", i
  else if (k == 2) printf "%.*f,%.*f\r\n", d, x, d, y
  else if (k == 3) { s = sprintf("%.*f;%.*f", d, x, d, y); gsub(/\./, ",", s); print s }
  else if (k == 4) printf "%d\t%.3f\t%.3f\t12.5\n", i, x, y
  else printf "%.3f %.3f\n", x, y } }' ;;
*) echo "usage: $0 plain|mixed LINES" >&2; exit 2 ;;
esac
