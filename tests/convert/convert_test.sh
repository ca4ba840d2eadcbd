#!/usr/bin/env bash
# tessaril-convert run as a user runs it, over the fixtures in tests/data.
# Usage: convert_test.sh BINARY DATA_DIR GROUP, GROUP one of openssh,
# formats, pem, errors. Exits 77 (skipped) when ssh-keygen, the oracle of the
# public-key lines, is missing.
set -uo pipefail
bin=$1
data=$2
group=$3
pass=fixture-pass

command -v ssh-keygen >/dev/null || { echo "ssh-keygen not found"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "$pass" >"$work/pass"
printf '%s\r\n' "$pass" >"$work/pass-crlf"
printf '%s' "$pass" >"$work/pass-no-eol"
printf 'a new pass phrase\nsecond line\n' >"$work/new-pass"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs the binary; leaves its exit status, standard output and standard error
# in $status, $out and $err.
run() {
  "$bin" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

# The OpenSSH line of a key as ssh-keygen prints it, without a comment.
# ssh-keygen reads only a key file that others cannot read.
oracle() {
  local file=$1
  shift
  install -m 600 "$file" "$work/oracle-key"
  ssh-keygen -y -f "$work/oracle-key" "$@" | cut -d' ' -f1,2
}

expect_line() {  # what, expected line
  if [ "$status" -ne 0 ] || [ "$out" != "$2" ]; then
    fail "$1: status $status, got '${out:0:40}...', stderr '$err'"
  fi
}

expect_exit() {  # what, exit status, standard error; nothing on standard output
  if [ "$status" -ne "$2" ] || [ "$err" != "$3" ] || [ -n "$out" ]; then
    fail "$1: status $status (want $2), stderr '$err' (want '$3'), stdout '${out:0:40}'"
  fi
}

usage='usage: tessaril-convert [--passphrase-file FILE] [--openssh | --rfc4716 | --xml | --xml-private | --pem OUT [--new-passphrase-file FILE]] KEYFILE'
expect_usage() {  # what
  if [ "$status" -ne 2 ] || [ "$(tail -n 1 "$work/err")" != "$usage" ] || [ -n "$out" ]; then
    fail "$1: status $status (want 2), stderr '$err'"
  fi
}

case $group in
openssh)
  rsa=$(oracle "$data/pem/rsa2048.pem")
  dsa=$(oracle "$data/pem/dsa1024.pem")
  [ -n "$rsa" ] && [ -n "$dsa" ] || fail "ssh-keygen gave no line"
  # file, pass phrase file ("" for none), the key it holds
  while read -r file passfile want; do
    args=()
    [ "$passfile" = - ] || args=(--passphrase-file "$work/$passfile")
    run "${args[@]}" "$data/$file"
    expect_line "$file" "${!want}"
    run "${args[@]}" --openssh "$data/$file"
    expect_line "$file --openssh" "${!want}"
  done <<EOF
pem/rsa2048.pem - rsa
pem/rsa2048-pkcs8.pem - rsa
pem/rsa2048-enc.pem pass rsa
pem/rsa2048-pkcs8-enc.pem pass-crlf rsa
pem/dsa1024.pem - dsa
pem/dsa1024-pkcs8-enc.pem pass-no-eol dsa
putty/rsa2048.ppk - rsa
putty/rsa2048-enc.ppk pass rsa
putty/dsa1024-enc.ppk pass dsa
sshcom/rsa2048-3des.sshcom pass rsa
sshcom/dsa1024.sshcom - dsa
EOF
  # No tool writes SSH-1 files from our PEM fixtures: the DES file must give
  # the line of the plain one, which ssh-keygen checks once saved as PEM.
  run "$data/ssh1/rsa1024.key"
  ssh1=$out
  run --pem "$work/ssh1.pem" "$data/ssh1/rsa1024.key"
  [ "$status" -eq 0 ] && [ "$ssh1" = "$(oracle "$work/ssh1.pem")" ] || fail "SSH-1 line differs from ssh-keygen's"
  run --passphrase-file "$work/pass" "$data/ssh1/rsa1024-des.key"
  expect_line "ssh1/rsa1024-des.key" "$ssh1"
  ;;

formats)
  run --rfc4716 "$data/putty/rsa2048.ppk"
  printf '%s\n' "$out" >"$work/block"
  [ "$status" -eq 0 ] && [ "$(head -n 1 "$work/block")" = "---- BEGIN SSH2 PUBLIC KEY ----" ] &&
    [ "$(ssh-keygen -i -m RFC4716 -f "$work/block")" = "$(oracle "$data/pem/rsa2048.pem")" ] ||
    fail "--rfc4716: ssh-keygen -i does not give the key back"
  # option, file, what the text starts with, an element it must hold, one it must not
  while read -r option file start with without; do
    run "$option" "$data/$file"
    if [ "$status" -ne 0 ] || [[ $out != "$start"* ]] || [[ $out != *"$with"* ]] ||
      { [ "$without" != - ] && [[ $out == *"$without"* ]]; }; then
      fail "$option $file: status $status, '${out:0:60}...'"
    fi
  done <<EOF
--xml pem/rsa2048.pem <RSAKeyValue><Modulus> <Exponent> <D>
--xml-private pem/rsa2048.pem <RSAKeyValue><Modulus> <D> -
--xml pem/dsa1024.pem <DSAKeyValue><P> <X> <Y>
--xml-private sshcom/dsa1024.sshcom <DSAKeyValue><P> <Y> -
EOF
  ;;

pem)
  want=$(oracle "$data/pem/rsa2048.pem")
  # Encrypted: ssh-keygen and tessaril-convert read it back with the new pass
  # phrase (the first line of its file), and only its owner can read it.
  run --passphrase-file "$work/pass" --pem "$work/enc.pem" --new-passphrase-file "$work/new-pass" \
    "$data/putty/rsa2048-enc.ppk"
  expect_exit "--pem encrypted" 0 ""
  [ "$(oracle "$work/enc.pem" -P 'a new pass phrase')" = "$want" ] || fail "ssh-keygen does not read the saved file"
  grep -q '^DEK-Info: DES-EDE3-CBC,' "$work/enc.pem" || fail "saved file is not DES-EDE3-CBC"
  [ "$(stat -c %a "$work/enc.pem")" = 600 ] || fail "saved file mode $(stat -c %a "$work/enc.pem")"
  printf 'a new pass phrase\n' >"$work/new-pass-alone"
  run --passphrase-file "$work/new-pass-alone" "$work/enc.pem"
  expect_line "saved file read back" "$want"
  # Without a new pass phrase: in the clear, traditional form.
  run --pem "$work/plain.pem" "$data/sshcom/rsa2048.sshcom"
  expect_exit "--pem plain" 0 ""
  [ "$(head -n 1 "$work/plain.pem")" = "-----BEGIN RSA PRIVATE KEY-----" ] || fail "plain file is not traditional PEM"
  [ "$(oracle "$work/plain.pem")" = "$want" ] || fail "ssh-keygen does not read the plain file"
  ;;

errors)
  enc=$data/putty/rsa2048-enc.ppk
  printf 'not-the-pass\n' >"$work/wrong"
  printf 'abc\n' >"$work/short"
  run --passphrase-file "$work/wrong" "$enc"
  expect_exit "wrong pass phrase" 1 "tessaril-convert: $enc: Failed to import key from file."
  run "$enc"
  expect_exit "no pass phrase" 1 "tessaril-convert: $enc: Failed to import key from file."
  run "$data/putty/rsa2048-v3.ppk"
  expect_exit "PPK version 3" 1 "tessaril-convert: $data/putty/rsa2048-v3.ppk: Failed to import key from file."
  run "$data/pem/ec256.pem"
  expect_exit "EC key" 1 "tessaril-convert: $data/pem/ec256.pem: Failed to import key."
  run --pem "$work/none/out.pem" "$data/pem/rsa2048.pem"
  expect_exit "OUT cannot be made" 1 "tessaril-convert: $work/none/out.pem: Failed to create file on disk."
  run --pem "$work/short.pem" --new-passphrase-file "$work/short" "$data/pem/rsa2048.pem"
  expect_exit "new pass phrase of 3 bytes" 1 \
    "tessaril-convert: $work/short.pem: Password too short. It should be at least 4 bytes."
  [ -e "$work/short.pem" ] && fail "a refused save left a file"

  # Wrong arguments: the usage line, and nothing loaded.
  while IFS='|' read -r what args; do
    # shellcheck disable=SC2086
    run $args
    expect_usage "$what"
  done <<EOF
no arguments|
unknown option|--frobnicate $data/pem/rsa2048.pem
two outputs|--xml --openssh $data/pem/rsa2048.pem
two outputs with --pem|--pem $work/x.pem --rfc4716 $data/pem/rsa2048.pem
--pem without OUT|$data/pem/rsa2048.pem --pem
--new-passphrase-file without --pem|--new-passphrase-file $work/pass $data/pem/rsa2048.pem
two key files|$data/pem/rsa2048.pem $data/pem/dsa1024.pem
no key file|--openssh
pass phrase file missing|--passphrase-file $work/missing $data/pem/rsa2048.pem
EOF
  [ -e "$work/x.pem" ] && fail "a usage error wrote a file"
  run --help
  [ "$status" -eq 0 ] && [ "$out" = "$usage" ] || fail "--help: status $status"

  # The pass phrase never reaches the output, whatever happens.
  printf 'secret-words-here\n' >"$work/secret"
  for args in "$enc" "$data/pem/ec256.pem" "--pem $work/none/x.pem --new-passphrase-file $work/secret $enc"; do
    # shellcheck disable=SC2086
    run --passphrase-file "$work/secret" $args
    [ "$status" -eq 1 ] || fail "status $status for $args"
    [[ "$out$err" == *secret-words* ]] && fail "pass phrase printed: $args"
  done
  ;;

*)
  echo "unknown group $group"
  exit 2
  ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$group: $failures failed"
  exit 1
fi
echo "$group: all passed"
