#!/usr/bin/env bash
# Signs Windows programs in place (Authenticode, SHA-256) with osslsigncode
# and verifies each signature, when a certificate is given through the
# environment:
#
#   PINNAVOX_SIGN_CERT           the code-signing certificate, with its
#                                intermediate certificates (PEM, DER or PKCS#7)
#   PINNAVOX_SIGN_KEY            its private key: a file (PEM or DER), or a
#                                PKCS#11 URI ("pkcs11:...") for a key kept on
#                                a token or in a hardware security module
# and, optionally:
#   PINNAVOX_SIGN_PKCS11_MODULE  the PKCS#11 module for such a key
#   PINNAVOX_SIGN_PASSWORD_FILE  a file holding the key file's passphrase
#   PINNAVOX_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping server, so that the
#                                signature outlives the certificate
#   PINNAVOX_SIGN_CA_FILE        the root certificates to verify against
#                                (default: the system's)
#
# Without a certificate and key it signs nothing, says so and succeeds.
# tools/build-windows.sh signs the programs with it, and makensis the
# installer and the uninstaller.
#
# usage: sign-windows.sh <file>...
set -euo pipefail

if [[ -z "${PINNAVOX_SIGN_CERT:-}" || -z "${PINNAVOX_SIGN_KEY:-}" ]]; then
    for file in "$@"; do
        echo "not signed (no PINNAVOX_SIGN_CERT and PINNAVOX_SIGN_KEY): $(basename "$file")"
    done
    exit 0
fi

sign=(-certs "$PINNAVOX_SIGN_CERT" -key "$PINNAVOX_SIGN_KEY" -h sha256 -n "PinnavoxApp")
[[ -n "${PINNAVOX_SIGN_PKCS11_MODULE:-}" ]] && sign+=(-pkcs11module "$PINNAVOX_SIGN_PKCS11_MODULE")
[[ -n "${PINNAVOX_SIGN_PASSWORD_FILE:-}" ]] && sign+=(-readpass "$PINNAVOX_SIGN_PASSWORD_FILE")
[[ -n "${PINNAVOX_SIGN_TIMESTAMP_URL:-}" ]] && sign+=(-ts "$PINNAVOX_SIGN_TIMESTAMP_URL")
verify=()
[[ -n "${PINNAVOX_SIGN_CA_FILE:-}" ]] && verify+=(-CAfile "$PINNAVOX_SIGN_CA_FILE")

for file in "$@"; do
    signed="$file.signed"
    rm -f "$signed"
    # A file signed before gets the new signature in place of the old one.
    if ! osslsigncode sign "${sign[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
        cat "$signed.log" >&2
        rm -f "$signed" "$signed.log"
        echo "FAIL: could not sign $file" >&2
        exit 1
    fi
    rm -f "$signed.log"
    chmod --reference="$file" "$signed"
    mv "$signed" "$file"
    if ! result=$(osslsigncode verify "${verify[@]}" -in "$file" 2>&1); then
        echo "$result" >&2
        echo "FAIL: the signature of $file does not verify" >&2
        exit 1
    fi
    echo "signed and verified: $(basename "$file")"
done
