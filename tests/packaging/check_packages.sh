#!/usr/bin/env bash
# Builds the .deb files of a build folder with cpack, installs them with dpkg
# into an empty root and checks what a desktop and systemd will read there:
# the program and its libraries, the desktop entry, the icons, the AppStream
# metainfo, the report service's unit (run once the way systemd would run
# it), and lintian's verdict. Every wait is bounded.
# check_packages.sh BUILD_FOLDER PROGRAM_NAME REPORT_SERVICE_KEY
set -u
build="$1"
name="$2"
key="$3"
service=tidewell-report-service

work="$(mktemp -d)"
server=""
cleanup() {
    [ -z "$server" ] || kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
program_deb="$(ls "$work/out/${name}_"*.deb 2>/dev/null)"
service_deb="$(ls "$work/out/${service}_"*.deb 2>/dev/null)"
[ -n "$program_deb" ] || { ls "$work/out"; echo "FAIL: no ${name} package"; exit 1; }

# Computed dependencies, plus the CA store for https.
depends="$(dpkg-deb -f "$program_deb" Depends)"
for needed in ca-certificates libc6 libcurl4 libwxgtk-webview3.2-1; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "$name does not depend on $needed: $depends"
done

# An empty root with just dpkg's database.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/status"
as_root=""
[ "$(id -u)" -eq 0 ] || as_root=fakeroot
# Maintainer scripts run outside the root, told about it by DPKG_ROOT.
dpkg_root=($as_root dpkg --root="$root" --log="$root/var/log/dpkg.log" --force-depends --force-not-root
    --force-script-chrootless)
if ! "${dpkg_root[@]}" -i $program_deb $service_deb >"$work/dpkg.log" 2>&1; then
    cat "$work/dpkg.log"
    echo "FAIL: dpkg --root"
    exit 1
fi

binary="$root/usr/bin/$name"
[ -f "$binary" ] && [ -x "$binary" ] || fail "$binary is not an executable file"
missing="$(ldd "$binary" 2>&1 | grep 'not found')"
[ -z "$missing" ] || fail "$name does not link: $missing"

[ -s "$root/usr/share/man/man1/$name.1.gz" ] || fail "no manual page for $name"

entry="$root/usr/share/applications/$name.desktop"
desktop-file-validate "$entry" || fail "$entry does not validate"
for line in "Exec=$name" "Icon=$name" "StartupWMClass=$name"; do
    grep -qx "$line" "$entry" || fail "$entry has no line $line"
done

for size in 16 24 32 48 64 128 256; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$name.png"
    file "$icon" | grep -q "PNG image data, $size x $size," || fail "no ${size}px icon: $(file "$icon")"
done

metainfo="$(ls "$root"/usr/share/metainfo/*.metainfo.xml 2>/dev/null)"
if [ "$(wc -w <<<"$metainfo")" -ne 1 ]; then
    fail "not one metainfo file: $metainfo"
else
    grep -q "<launchable type=\"desktop-id\">$name.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $name.desktop"
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log"; fail "the metainfo does not validate"; }
fi

if [ -n "$service_deb" ]; then
    unit="$root/usr/lib/systemd/system/$service.service"
    [ -x "$root/usr/bin/$service" ] || fail "no $service binary"
    zgrep -q 'key FILE' "$root/usr/share/man/man1/$service.1.gz" ||
        fail "the manual page of $service does not show its options"
    missing="$(ldd "$root/usr/bin/$service" 2>&1 | grep 'not found')"
    [ -z "$missing" ] || fail "$service does not link: $missing"
    for line in DynamicUser=yes "StateDirectory=$service"; do
        grep -qx "$line" "$unit" || fail "the unit has no line $line"
    done
    if command -v systemd-analyze >/dev/null && [ -d /lib/systemd/system ]; then
        # The units it depends on come from this machine's systemd.
        mkdir -p "$root/lib/systemd"
        cp -r /lib/systemd/system "$root/lib/systemd/"
        # The template is verified as one of its instances.
        ln -sf "$service@.service" "$root/usr/lib/systemd/system/$service@8081.service"
        systemd-analyze verify --root="$root" "/usr/lib/systemd/system/$service.service" \
            "/usr/lib/systemd/system/$service@8081.service" >"$work/verify.log" 2>&1
        status=$?
        [ "$status" -eq 0 ] && [ ! -s "$work/verify.log" ] ||
            { cat "$work/verify.log"; fail "systemd-analyze verify"; }
    else
        echo "no systemd-analyze: the unit is not verified"
    fi

    # The unit's command line, run as an unprivileged user with the folders
    # systemd would give it (%d credentials, %S state) and a free port in
    # place of the fixed one: its options must be ones the service takes, and
    # it must listen on loopback only.
    mkdir -p "$work/credentials" "$work/state/$service"
    cp "$key" "$work/credentials/private-key"
    chmod -R a+rwX "$work/credentials" "$work/state"
    chmod a+x "$work"
    command_line="$(sed -n 's/^ExecStart=//p' "$unit")"
    command_line="${command_line//%d/$work/credentials}"
    command_line="${command_line//%S/$work/state}"
    command_line="$(sed -E 's/--port [0-9]+/--port 0/' <<<"$command_line")"
    command_line="${command_line/\/usr\/bin\//$root/usr/bin/}"
    run_as=()
    [ "$(id -u)" -ne 0 ] || run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    # shellcheck disable=SC2086 # the unit's command line splits on spaces
    "${run_as[@]}" $command_line >"$work/service.out" 2>"$work/service.err" &
    server=$!
    port=""
    for _ in $(seq 1 100); do
        port="$(head -n 1 "$work/service.out")"
        [ -n "$port" ] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    if [[ "$port" =~ ^[0-9]+$ ]]; then
        listening="$(ss -Hltn "sport = :$port" | awk '{print $4}')"
        [ "$listening" = "127.0.0.1:$port" ] || fail "the service listens on '$listening'"
        reply="$(curl -s -m 5 "http://127.0.0.1:$port/getthrowinterval")"
        grep -q '"Result":true' <<<"$reply" || fail "the service answered '$reply'"
    else
        cat "$work/service.err"
        fail "the unit's command line started no service"
    fi
fi

# Removing leaves none of the packages' files.
if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=""
fi
packages="$name"
[ -z "$service_deb" ] || packages="$packages $service"
if ! "${dpkg_root[@]}" --purge $packages >"$work/dpkg.log" 2>&1; then
    cat "$work/dpkg.log"
    fail "dpkg --purge"
fi
left="$(find "$root/usr" -type f 2>/dev/null | head -n 5)"
[ -z "$left" ] || fail "files left after removal: $left"

# lintian: errors fail the test; warnings are shown.
if ! lintian --tag-display-limit 0 --fail-on error $program_deb $service_deb 2>"$work/lintian.err"; then
    cat "$work/lintian.err"
    fail "lintian reports errors"
fi

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
