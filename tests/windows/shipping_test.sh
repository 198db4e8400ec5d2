#!/usr/bin/env bash
# The program as scripts/package --windows ships it, made from this build: the
# build's windows_package target with a test CA's code-signing certificate
# (made here by openssl, marked as a test key) strips and signs it;
# osslsigncode verifies it against that CA, and no longer once one byte of it
# has changed; without a certificate it stays unsigned. Its version resource
# and manifest are read back under Wine.
# shipping_test.sh BUILD_FOLDER   (WINEPREFIX set, as scripts/test-windows does)
set -u
dir="$1"
work="$dir/shipping-test"
name="$(sed -n 's/^TIDEWELL_PROGRAM_NAME:[A-Z]*=//p' "$dir/CMakeCache.txt")"
version="$(sed -n 's/^TIDEWELL_VERSION:[A-Z]*=//p' "$dir/CMakeCache.txt")"
shipped="$dir/$name.exe"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# The build's own settings again, as it was configured before the test.
restore() {
    cmake "$dir" -DTIDEWELL_SIGN_CERT= -DTIDEWELL_SIGN_KEY= >/dev/null 2>&1
}
trap restore EXIT

rm -rf "$work"
mkdir -p "$work"
umask 077
# A test CA and a code-signing certificate it issued: TEST KEYS, never to sign
# anything shipped.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tidewell TEST CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
    -keyout "$work/ca-key.pem" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=Tidewell TEST publisher" \
    -keyout "$work/signing-key.pem" -out "$work/signing.csr" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    >"$work/signing.ext"
openssl x509 -req -in "$work/signing.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" \
    -CAcreateserial -days 2 -extfile "$work/signing.ext" -out "$work/signing.pem" 2>/dev/null
[ -s "$work/signing.pem" ] || { echo "FAIL: openssl made no test certificate"; exit 1; }

# Unsigned first: no certificate set.
rm -f "$shipped"
cmake --build "$dir" --target windows_package >"$work/unsigned.log" 2>&1 || fail "windows_package"
grep -q "is not signed" "$work/unsigned.log" || fail "no warning about the unsigned program"
osslsigncode verify -CAfile "$work/ca.pem" -in "$shipped" >/dev/null 2>&1 &&
    fail "an unsigned program verified"

cmake "$dir" -DTIDEWELL_SIGN_CERT="$work/signing.pem" -DTIDEWELL_SIGN_KEY="$work/signing-key.pem" \
    >/dev/null || fail "configuring with the certificate"
rm -f "$shipped"
cmake --build "$dir" --target windows_package >"$work/signed.log" 2>&1 ||
    { cat "$work/signed.log"; fail "windows_package with a certificate"; }
built_size=$(stat -c %s "$dir/app/tidewell.exe")
shipped_size=$(stat -c %s "$shipped")
echo "shipping_test: $name.exe is $shipped_size bytes ($built_size as built)"
x86_64-w64-mingw32-objdump -h "$shipped" | grep -q '\.debug' && fail "debug sections left"
[ "$shipped_size" -lt "$built_size" ] || fail "not stripped"
if ! osslsigncode verify -CAfile "$work/ca.pem" -in "$shipped" >"$work/verify.log" 2>&1; then
    cat "$work/verify.log"
    fail "the signed program does not verify against the test CA"
fi
cp "$shipped" "$work/changed.exe"
# One byte inside the code, which the signature's digest covers.
offset=$((shipped_size / 2))
old=$(od -An -tu1 -j "$offset" -N1 "$work/changed.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(((old + 1) % 256)))" |
    dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
cmp -s "$shipped" "$work/changed.exe" && fail "the byte did not change"
osslsigncode verify -CAfile "$work/ca.pem" -in "$work/changed.exe" >/dev/null 2>&1 &&
    fail "a changed program still verified"

# The version resource and the manifest, as Windows reads them.
# Wine's drive Z: is this machine's root.
read="$(/usr/lib/wine/wine64 "$dir/tests/windows/version_read.exe" "Z:${shipped//\//\\}")"
echo "shipping_test: $read" | cut -c1-300
python3 - "$version" "$name" "$read" <<'PYTHON' || fail "the version resource or the manifest"
import json, sys
version, name, read = sys.argv[1:4]
numbers = (version.split(".") + ["0"] * 4)[:4]
found = json.loads(read)
problems = []
for key in ("file", "product"):
    if found[key] != ".".join(numbers):
        problems.append("%s version %s" % (key, found[key]))
if found["FileVersion"] != version or found["OriginalFilename"] != name + ".exe":
    problems.append("texts %r" % found)
manifest = found["manifest"]
for needed in ('level="asInvoker"', "Microsoft.Windows.Common-Controls", "PerMonitorV2",
               "<longPathAware"):
    if needed not in manifest:
        problems.append("the manifest lacks " + needed)
print("\n".join(problems))
sys.exit(1 if problems else 0)
PYTHON

[ "$failures" -eq 0 ] || exit 1
echo "shipping_test: PASS"
