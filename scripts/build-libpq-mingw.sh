#!/usr/bin/env bash
# Builds PostgreSQL's client library, libpq, for MinGW-w64 with TLS from Debian's own sources
# (the versions Debian's libpq-dev and OpenSSL have) into an SDK folder: bin/libpq.dll,
# bin/libssl-3-x64.dll, bin/libcrypto-3-x64.dll, lib/libpq.dll.a and libpq's headers. What
# scripts/windows-sdk.sh runs when ../shared/windows has no prebuilt copy (about 10 minutes on
# two cores).
# Usage: scripts/build-libpq-mingw.sh SDK_DIR   (needs a deb-src line for apt-get source)
set -euo pipefail
sdk="$(readlink -f "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source openssl postgresql-15 >/dev/null
ossl="$work/ossl"
pq="$work/pq"
(
    cd "$(find . -maxdepth 1 -type d -name 'openssl-*' | head -n1)"
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- shared no-tests \
        --prefix="$ossl" --libdir=lib >/dev/null
    make -j2 >/dev/null
    make install_sw >/dev/null
)
(
    cd "$(find . -maxdepth 1 -type d -name 'postgresql-15-*' | head -n1)"
    ./configure --host=x86_64-w64-mingw32 --with-openssl --without-readline --without-zlib \
        --without-icu --without-llvm --prefix="$pq" CPPFLAGS="-I$ossl/include" \
        LDFLAGS="-L$ossl/lib" LIBS="-lws2_32 -lsecur32 -lcrypt32" >/dev/null
    for part in src/include src/common src/port src/interfaces/libpq; do
        make -C "$part" -j2 >/dev/null
    done
    make -C src/interfaces/libpq install >/dev/null
    make -C src/include install >/dev/null
)
mkdir -p "$sdk/bin" "$sdk/lib" "$sdk/include"
cp "$pq/lib/libpq.dll" "$ossl/bin/libssl-3-x64.dll" "$ossl/bin/libcrypto-3-x64.dll" "$sdk/bin/"
cp "$pq/lib/libpq.a" "$sdk/lib/libpq.dll.a"
cp "$pq/include/libpq-fe.h" "$pq/include/postgres_ext.h" "$pq/include/pg_config_ext.h" \
    "$pq/include/libpq-events.h" "$sdk/include/"
x86_64-w64-mingw32-strip --strip-unneeded "$sdk"/bin/libpq.dll "$sdk"/bin/libssl-3-x64.dll \
    "$sdk"/bin/libcrypto-3-x64.dll
