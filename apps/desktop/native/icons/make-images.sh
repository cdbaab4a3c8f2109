#!/usr/bin/env bash
# Draws the product's images (a cloud with a padlock; wordmarks with "Velmora") with ImageMagick
# and writes the program's icons here and the interface's images to apps/desktop/public.
# The results are committed; run this again only to change the artwork.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
public=$here/../../public
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# convert with reproducible output (no time stamps); the last argument is the output file.
png() {
  local args=("$@") out=${!#}
  unset 'args[${#args[@]}-1]'
  convert "${args[@]}" -strip -define png:exclude-chunks=date,time "$out"
}

blue_top='#3B82F6' blue_bottom='#1D4ED8' ink='#0F172A' paper='#F8FAFC'
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# The symbol at 1024 px: a gradient cloud, a white padlock with a blue keyhole.
convert -size 1024x1024 xc:none -fill white \
  -draw "circle 360,560 360,370" -draw "circle 580,450 580,200" -draw "circle 790,600 790,440" \
  -draw "roundrectangle 170,560 960,790 115,115" "$work/mask.png"
convert -size 1024x1024 "gradient:$blue_top-$blue_bottom" "$work/grad.png"
convert "$work/grad.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite "$work/cloud.png"
convert "$work/cloud.png" -fill white \
  -draw "path 'M 485 590 V 520 A 80 80 0 0 1 645 520 V 590 H 601 V 520 A 36 36 0 0 0 529 520 V 590 Z'" \
  -draw "roundrectangle 445,580 685,760 30,30" \
  -fill "$blue_bottom" -draw "circle 565,650 565,622" -draw "roundrectangle 553,660 577,712 10,10" \
  -trim +repage -background none -gravity center -extent 860x860 -extent 1024x1024 \
  "$work/symbol.png"

symbol() { png "$work/symbol.png" -filter Lanczos -resize "$1x$1" -depth 8 "PNG32:$2"; }
symbol 1024 "$public/icon-1024.png"
symbol 512 "$public/icon-512.png"
cp "$public/icon-512.png" "$public/logo-symbol.png"
symbol 256 "$public/icon-256.png"
symbol 192 "$public/icon-192.png"
symbol 180 "$public/apple-touch-icon.png"
symbol 48 "$public/favicon-48.png"
symbol 32 "$public/icon-32.png"
symbol 16 "$public/favicon-16.png"
convert "$public/favicon-16.png" "$public/icon-32.png" "$public/favicon-48.png" "$public/favicon.ico"

symbol 32 "$here/32x32.png"
symbol 128 "$here/128x128.png"
convert "$public/favicon-16.png" "$here/32x32.png" "$public/favicon-48.png" "$here/128x128.png" \
  "$public/icon-256.png" "$here/icon.ico"
png "$work/symbol.png" -resize 512x512 -depth 8 "PNG32:$work/icns-512.png"
convert "$work/icns-512.png" "$here/icon.icns" 2>/dev/null || cp "$work/icns-512.png" "$here/icon.icns"

# Wordmarks: the symbol and the name. Both variants carry dark text; the interface shows
# them on its light surfaces.
wordmark() { # height output
  local h=$1 out=$2 s=$(( $1 * 9 / 10 )) pt=$(( $1 * 56 / 100 ))
  png "$work/symbol.png" -resize "${s}x${s}" "$work/mark.png"
  convert -background none -fill "$ink" -font "$font" -pointsize "$pt" label:Velmora "$work/name.png"
  convert "$work/mark.png" -size "$(( h / 6 ))x$h" xc:none "$work/name.png" -gravity center \
    -background none +append "$work/row.png"
  local w
  w=$(( $(identify -format '%w' "$work/row.png") + h / 8 ))
  png "$work/row.png" -gravity west -background none -extent "${w}x$h" -depth 8 "PNG32:$out"
}
wordmark 128 "$public/wordmark-light.png"
wordmark 256 "$public/wordmark-light@2x.png"
cp "$public/wordmark-light.png" "$public/wordmark-dark.png"
cp "$public/wordmark-light@2x.png" "$public/wordmark-dark@2x.png"

# Vector versions of the same drawings.
cat > "$public/logo-symbol.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" viewBox="120 150 890 690" role="img" aria-label="Velmora">
  <defs><linearGradient id="v" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="$blue_top"/><stop offset="1" stop-color="$blue_bottom"/></linearGradient></defs>
  <g fill="url(#v)"><circle cx="360" cy="560" r="190"/><circle cx="580" cy="450" r="250"/><circle cx="790" cy="600" r="160"/><rect x="170" y="560" width="790" height="230" rx="115"/></g>
  <path fill="#fff" d="M485 590V520a80 80 0 0 1 160 0v70h-44v-70a36 36 0 0 0-72 0v70z"/>
  <rect fill="#fff" x="445" y="580" width="240" height="180" rx="30"/>
  <circle fill="$blue_bottom" cx="565" cy="650" r="28"/><rect fill="$blue_bottom" x="553" y="660" width="24" height="52" rx="10"/>
</svg>
SVG
wordmark_svg() { # text-colour output
  cat > "$2" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1800 690" role="img" aria-label="Velmora">
  <defs><linearGradient id="v" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="$blue_top"/><stop offset="1" stop-color="$blue_bottom"/></linearGradient></defs>
  <g transform="translate(-120 -150)">
    <g fill="url(#v)"><circle cx="360" cy="560" r="190"/><circle cx="580" cy="450" r="250"/><circle cx="790" cy="600" r="160"/><rect x="170" y="560" width="790" height="230" rx="115"/></g>
    <path fill="#fff" d="M485 590V520a80 80 0 0 1 160 0v70h-44v-70a36 36 0 0 0-72 0v70z"/>
    <rect fill="#fff" x="445" y="580" width="240" height="180" rx="30"/>
    <circle fill="$blue_bottom" cx="565" cy="650" r="28"/><rect fill="$blue_bottom" x="553" y="660" width="24" height="52" rx="10"/>
  </g>
  <text x="960" y="450" font-family="DejaVu Sans, Verdana, sans-serif" font-weight="700" font-size="300" fill="$1">Velmora</text>
</svg>
SVG
}
wordmark_svg "$ink" "$public/wordmark-light.svg"
wordmark_svg "$paper" "$public/wordmark-dark.svg"
echo "images written to $here and $public"
