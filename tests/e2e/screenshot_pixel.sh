#!/usr/bin/env bash
# Runs hybridshell through run_shell.sh with --screenshot and checks the colour of one
# pixel of what the window showed once the page had reported.
#
#   screenshot_pixel.sh --pixel X Y --colour R G B RUN_SHELL_ARGS... [-- SHELL_ARGS...]
#
# The colour matches within 12 in each component.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
x="" y="" colour=()
while (($#)); do
  case "$1" in
    --pixel) x="$2"; y="$3"; shift 3 ;;
    --colour) colour=("$2" "$3" "$4"); shift 4 ;;
    *) break ;;
  esac
done
shot="$(mktemp --suffix=.png)"
trap 'rm -f "$shot"' EXIT
args=("$@")
[[ " ${args[*]} " == *" -- "* ]] || args+=(--)
bash "$here/run_shell.sh" "${args[@]}" --screenshot "$shot" || exit 1
python3 - "$shot" "$x" "$y" "${colour[@]}" <<'PY'
import struct, sys, zlib

path, x, y, want = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), list(map(int, sys.argv[4:7]))
data = open(path, 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG file'
pos, idat, header = 8, b'', None
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b'IHDR':
        header = struct.unpack('>IIBBBBB', body)
    elif kind == b'IDAT':
        idat += body
    pos += 12 + length
width, height, depth, ctype, _, _, interlace = header
assert depth == 8 and ctype in (2, 6) and interlace == 0, 'unexpected PNG layout %r' % (header,)
bpp = 3 if ctype == 2 else 4
raw, stride = zlib.decompress(idat), width * bpp
previous, offset = bytearray(stride), 0
for row in range(y + 1):
    kind, line = raw[offset], bytearray(raw[offset + 1:offset + 1 + stride])
    offset += 1 + stride
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = previous[i]
        c = previous[i - bpp] if i >= bpp else 0
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    previous = line
seen = list(previous[x * bpp:x * bpp + 3])
if any(abs(s - w) > 12 for s, w in zip(seen, want)):
    print('pixel (%d, %d) is rgb%r, expected rgb%r' % (x, y, tuple(seen), tuple(want)))
    sys.exit(1)
PY
