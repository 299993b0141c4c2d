#!/usr/bin/env bash
# Checks the package that scripts/package.sh built as a Debian maintainer would (lintian: no error,
# no warning, none of the informational tags listed below), then installs it and uses the installed
# programs as a person would: veskar-cli on a temporary folder, and veskar offscreen for a few
# seconds, whose log must show the per-user runtime folder. Needs root or sudo. A package this script
# installed is removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
VESKAR_WITH_PACKAGING=1 scripts/deps.sh
deb=$(ls build-release/veskar_*.deb)
app_id=com.veskar.VeskarDataManager
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
fail() { echo "check-package: $*" >&2; exit 1; }

# One package check at a time on a shared machine.
exec 9>/tmp/veskar-check-package.lock
flock 9
was_installed=0
dpkg-query -W -f='${Status}' veskar 2>/dev/null | grep -q 'install ok installed' && was_installed=1
work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
  if [ "$was_installed" = 0 ]; then $sudo apt-get remove -y -qq veskar >/dev/null || true; fi
}
trap cleanup EXIT

# Informational tags a maintainer would still ask to have fixed: the hardening flags, compiler notes
# left in the programs, unstripped or undocumented programs.
refused_infos='hardening-no-bindnow|hardening-no-pie|hardening-no-fortify-functions|binary-has-unneeded-section|unstripped-binary-or-object|no-manual-page|groff-message|bash-completion-with-hashbang'
lintian --info --pedantic --tag-display-limit 0 "$deb" build-release/veskar-dbgsym_*.ddeb >"$work/lintian" 2>&1 || true
if grep -qE '^(E|W): ' "$work/lintian" || grep -qE "^[IP]: [^ ]+ ($refused_infos)" "$work/lintian"; then
  cat "$work/lintian"
  fail "lintian found the tags above"
fi
echo "lintian: $(grep -cE '^[A-Z]: ' "$work/lintian" || true) tags on $deb and its -dbgsym package"

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq --reinstall "./$deb" >/dev/null
echo "Installed $deb; it depends on: $(dpkg-query -W -f='${Depends}' veskar)"

deps=$(dpkg-query -W -f='${Depends}' veskar)
recommends=$(dpkg-query -W -f='${Recommends}' veskar)
case "$deps" in *fonts-*|*qt6-translations*) fail "a font or the translations are hard dependencies: $deps";; esac
case "$recommends" in *fonts-noto-cjk*qt6-translations-l10n*) ;; *) fail "Recommends lacks the font or the translations: $recommends";; esac

# Where the files went.
[ "$(command -v veskar)" = /usr/bin/veskar ] || fail "veskar is not /usr/bin/veskar"
[ "$(command -v veskar-cli)" = /usr/bin/veskar-cli ] || fail "veskar-cli is not /usr/bin/veskar-cli"
for f in /usr/share/veskar/assets/veskar_logo.png /usr/share/applications/$app_id.desktop \
         /usr/share/metainfo/$app_id.metainfo.xml /usr/share/icons/hicolor/48x48/apps/$app_id.png \
         /usr/share/icons/hicolor/256x256/apps/$app_id.png; do
  [ -f "$f" ] || fail "missing $f"
done
for f in /usr/share/man/man1/veskar.1.gz /usr/share/man/man1/veskar-cli.1.gz /usr/share/doc/veskar/copyright \
         /usr/share/doc/veskar/changelog.gz /usr/share/bash-completion/completions/veskar-cli; do
  [ -f "$f" ] || fail "missing $f"
done
desktop-file-validate /usr/share/applications/$app_id.desktop
appstreamcli validate --no-net /usr/share/metainfo/$app_id.metainfo.xml >/dev/null
if ldd /usr/bin/veskar /usr/bin/veskar-cli | grep -q 'not found'; then fail "unresolved libraries"; fi

# Run as an ordinary account when possible: it cannot write beside /usr/bin.
home="$work/home"
mkdir -p "$home" "$work/lib"
printf 'quarterly revenue grew\n' > "$work/lib/季度报告.txt"
as_user=()
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && command -v runuser >/dev/null; then
  chmod 755 "$work"
  chown -R nobody "$home" "$work/lib"
  as_user=(runuser -u nobody --)
fi
run() { "${as_user[@]}" env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" "$@"; }

run veskar-cli --help | grep -q '^Exit codes:' || fail "veskar-cli --help has no exit codes"
# --help and --version need no display and open no window.
for program in veskar veskar-cli; do
  version=$(run env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version) \
    || fail "$program --version failed"
  [ "$version" = "$program $(dpkg-query -W -f='${Version}' veskar)" ] || fail "$program --version says $version"
done
run env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 veskar --help | grep -q '^usage: veskar ' \
  || fail "veskar --help did not print its usage"
zcat /usr/share/man/man1/veskar-cli.1.gz | grep -q '^\.B search \\-\\-keywords FILE' || fail "veskar-cli(1) lacks a command"
# The completion offers the commands after the options.
completions=$(bash -c 'source /usr/share/bash-completion/bash_completion
  source /usr/share/bash-completion/completions/veskar-cli
  COMP_WORDS=(veskar-cli --db x.db re); COMP_CWORD=3; COMP_LINE="veskar-cli --db x.db re"; COMP_POINT=${#COMP_LINE}
  _veskar_cli veskar-cli re x.db; echo "${COMPREPLY[*]}"') || fail "the bash completion failed"
[ "$completions" = "reindex remove-dir remove-files" ] || fail "the bash completion offered: $completions"
[ "$(run veskar-cli index "$work/lib")" = 1 ] || fail "veskar-cli index did not catalogue the file"
run veskar-cli search revenue | grep -q "$work/lib/季度报告.txt" || fail "veskar-cli search did not find the file"
data="$home/.local/share/Veskar/VeskarDataManager"
[ -f "$data/runtime/quarvane.db" ] || fail "veskar-cli did not use the per-user runtime folder"
run veskar-cli --db "$home/new/folder/c.db" init
[ -f "$home/new/folder/c.db" ] || fail "veskar-cli --db did not create its folder"
if run veskar-cli reindex 999 2>"$work/err"; then fail "a refused command exited 0"; fi
[ -s "$work/err" ] || fail "a refused command said nothing on standard error"

# The window program waits in its first-run password dialog; after a few seconds it is stopped.
rm -rf "$data"
set +e
run env QT_QPA_PLATFORM=offscreen timeout 5 veskar >"$work/veskar.out" 2>&1
code=$?
set -e
[ "$code" = 124 ] || { cat "$work/veskar.out"; fail "veskar ended on its own with code $code"; }
log="$data/runtime/logs/quarvane.log"
[ -f "$log" ] || fail "no log in the per-user runtime folder ($log)"
grep -q "Runtime folder: $data/runtime (per-user data folder; installed program in /usr/bin)" "$log" \
  || { cat "$log"; fail "the log does not show the per-user runtime folder"; }
grep -q "Qt translations: .*qtbase_zh_CN.qm" "$log" || { cat "$log"; fail "Qt's Chinese translations were not loaded"; }
[ ! -e /usr/bin/runtime ] || fail "something was written beside /usr/bin/veskar"
echo "Installed package works: $(grep -m1 'Runtime folder' "$log" | sed 's/.* - //')"
