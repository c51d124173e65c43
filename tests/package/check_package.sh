#!/usr/bin/env bash
# Makes the Debian package from a configured and built tree, unpacks it into a scratch root
# and checks what a desktop and a package manager read: the file tree, the control fields,
# the desktop entry, AppStream metainfo, the MIME package, the man pages, lintian, and that
# the unpacked programs run.
# usage: check_package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/out/tarvik_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one tarvik_*.deb, got: ${debs[*]}"
deb=${debs[0]}
[ "$(basename "$deb")" = "tarvik_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "package file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarvik ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
depends=$(field Depends)
# The C library and Qt come from shlibdeps; ALSA, opened only to play, is named by the package.
for lib in libc6 libasound2 libqt6widgets6 libqt6dbus6 qt6-qpa-plugins; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
# The databases are refreshed by the triggers of the packages that own them.
dpkg-deb -e "$deb" "$scratch/control"
for script in preinst postinst prerm postrm; do
  [ ! -e "$scratch/control/$script" ] || fail "unexpected maintainer script $script"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
desktop=("$usr"/share/applications/*.desktop)
metainfo=("$usr"/share/metainfo/*.metainfo.xml)
mime=("$usr"/share/mime/packages/*.xml)
[ ${#desktop[@]} -eq 1 ] && [ -f "${desktop[0]}" ] || fail "desktop entries: ${desktop[*]}"
[ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "metainfo files: ${metainfo[*]}"
[ ${#mime[@]} -eq 1 ] && [ -f "${mime[0]}" ] || fail "MIME packages: ${mime[*]}"
icon=$(sed -n 's/^Icon=//p' "${desktop[0]}")
for f in bin/tarvik bin/tarvik-decode share/icons/hicolor/scalable/apps/$icon.svg \
  share/man/man1/tarvik.1.gz share/man/man1/tarvik-decode.1.gz \
  share/doc/tarvik/copyright share/doc/tarvik/changelog.gz; do
  [ -s "$usr/$f" ] || fail "missing /usr/$f"
done
[ -x "$usr/bin/tarvik" ] && [ -x "$usr/bin/tarvik-decode" ] || fail "programs not executable"
# Nothing but /usr: no build paths, no static libraries, no headers.
unexpected=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$unexpected" ] || fail "outside /usr: $unexpected"
if (cd "$usr" && find . -name '*.a' -o -name '*.h' | grep -q .); then fail "development files"; fi

desktop-file-validate "${desktop[0]}" || fail "desktop-file-validate"
appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli validate"
grep -qx 'Exec=tarvik %f' "${desktop[0]}" || fail "Exec line"
mimetypes=$(sed -n 's/^MimeType=//p' "${desktop[0]}")
playlist_type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "${mime[0]}")
[[ ";$mimetypes" == *";audio/mpeg;"* && ";$mimetypes" == *";$playlist_type;"* ]] ||
  fail "MimeType=$mimetypes lacks audio/mpeg or $playlist_type"
grep -q "<launchable type=\"desktop-id\">$(basename "${desktop[0]}")</launchable>" "${metainfo[0]}" ||
  fail "metainfo does not launch $(basename "${desktop[0]}")"
weight=$(sed -n 's/.*<glob pattern="\*\.mpl" weight="\([0-9]*\)".*/\1/p' "${mime[0]}")
[ -n "$weight" ] && [ "$weight" -gt 50 ] || fail "*.mpl glob weight '${weight}' not above 50"

# With the package's desktop and MIME data beside the system's, a .mpl file is our playlist
# type (not Debian's text/x-mpl2), and both types open in our desktop entry.
mkdir -p "$scratch/share" "$scratch/home"
cp -r "$usr/share/mime" "$usr/share/applications" "$scratch/share/"
update-mime-database "$scratch/share/mime" >/dev/null 2>&1 || fail "update-mime-database"
update-desktop-database "$scratch/share/applications" || fail "update-desktop-database"
printf '#a playlist\r\n/music/a.mp3\r\n' >"$scratch/list.mpl"
desktop_env() {
  env -i PATH="$usr/bin:/usr/bin:/bin" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" \
    XDG_DATA_HOME="$scratch/home/data" XDG_DATA_DIRS="$scratch/share:/usr/share" "$@"
}
type=$(desktop_env gio info -a standard::content-type "$scratch/list.mpl" | sed -n 's/.*content-type: //p')
[ "$type" = "$playlist_type" ] || fail ".mpl is '$type', not $playlist_type"
for mimetype in audio/mpeg "$playlist_type"; do
  handler=$(desktop_env xdg-mime query default "$mimetype")
  [[ "$handler" == *"$(basename "${desktop[0]}")"* ]] || fail "$mimetype opens in '$handler'"
done
# M3U and PLS lists are offered to the player under the types the desktop gives them.
printf '#EXTM3U\n/music/a.mp3\n' >"$scratch/list.m3u"
printf '[playlist]\nFile1=/music/a.mp3\nNumberOfEntries=1\n' >"$scratch/list.pls"
for list in list.m3u list.pls; do
  type=$(desktop_env gio info -a standard::content-type "$scratch/$list" | sed -n 's/.*content-type: //p')
  offered=$(desktop_env gio mime "$type")
  [[ "$offered" == *"$(basename "${desktop[0]}")"* ]] ||
    fail "$list ($type) is not offered to $(basename "${desktop[0]}"): $offered"
done

for page in tarvik tarvik-decode; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
  zcat "$usr/share/man/man1/$page.1.gz" | grep -q "Tarvik $version" || fail "$page.1 version"
done

[ "$("$usr/bin/tarvik" --version)" = "tarvik $version" ] || fail "installed tarvik --version"
"$usr/bin/tarvik-decode" --info "$source/resources/demo.mp3" >"$scratch/info.txt" ||
  fail "installed tarvik-decode --info"
grep -q "Layer" "$scratch/info.txt" || fail "tarvik-decode --info printed: $(cat "$scratch/info.txt")"
# The ID3v2 names come through the private module, which the unpacked tool finds relative to
# itself: one module, in an architecture's private folder, off the linker's path.
modules=("$usr"/lib/*/tarvik/tarvik-names.so)
[ ${#modules[@]} -eq 1 ] && [ -f "${modules[0]}" ] || fail "names module: ${modules[*]}"
if (cd "$usr" && find . -name 'tarvik-names.so*' | grep -v '^\./lib/[^/]*/tarvik/' | grep -q .); then
  fail "names module outside its private folder"
fi
{ printf 'ID3\3\0\0\0\0\0\30TIT2\0\0\0\16\0\0\0Package Title'; cat "$source/resources/demo.mp3"; } \
  >"$scratch/tagged.mp3"
"$usr/bin/tarvik-decode" --info "$scratch/tagged.mp3" >"$scratch/info.txt" 2>"$scratch/info.err" ||
  fail "installed tarvik-decode --info on a tagged file"
[ ! -s "$scratch/info.err" ] || fail "tarvik-decode --info complained: $(cat "$scratch/info.err")"
grep -qx "Song Title: Package Title" "$scratch/info.txt" ||
  fail "no ID3v2 title from the installed module: $(cat "$scratch/info.txt")"

lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" >"$scratch/lintian.txt" 2>&1 ||
  { cat "$scratch/lintian.txt"; fail "lintian errors"; }
cat "$scratch/lintian.txt"
echo "package ok: $(basename "$deb")"
