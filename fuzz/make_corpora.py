#!/usr/bin/env python3
"""Builds the seed corpora under fuzz/corpus/<target>/ from the fixtures in
tests/data/: copies of the key files of each format, and files, plaintexts,
blobs and XML texts made from the numbers of the PEM fixtures (read with a
small DER reader here, so that no seed depends on the code under test).
Standard library only. Run through fuzz/make-corpora.sh."""

import base64
import hashlib
import os
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tests", "data")
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


# ---------------------------------------------------------------- PEM numbers

def der_sequence_integers(der):
    """The INTEGERs of the top-level SEQUENCE of a traditional private key."""
    def length(at):
        first = der[at]
        if first < 0x80:
            return first, at + 1
        count = first & 0x7F
        return int.from_bytes(der[at + 1:at + 1 + count], "big"), at + 1 + count

    assert der[0] == 0x30
    _, at = length(1)
    numbers = []
    while at < len(der):
        assert der[at] == 0x02
        size, at = length(at + 1)
        numbers.append(int.from_bytes(der[at:at + size], "big"))
        at += size
    return numbers


def pem_numbers(name):
    text = open(os.path.join(DATA, "pem", name)).read()
    body = "".join(line for line in text.splitlines() if line and not line.startswith("-----"))
    return der_sequence_integers(base64.b64decode(body))


def mag(n):
    return n.to_bytes((n.bit_length() + 7) // 8, "big") if n else b""


# ---------------------------------------------------------------- encodings

def u32(v):
    return struct.pack(">I", v)


def string(b):
    return u32(len(b)) + b


def mpint(n):
    m = mag(n)
    if m and m[0] & 0x80:
        m = b"\0" + m
    return string(m)


def ssh1num(n):
    return struct.pack(">H", n.bit_length()) + mag(n)


def bitnum(n):
    return u32(n.bit_length()) + mag(n)


def b64lines(data, width):
    text = base64.b64encode(data).decode()
    return "".join(text[i:i + width] + "\n" for i in range(0, len(text), width))


def pad(b, block):
    return b + b"\0" * (-len(b) % block)


# ---------------------------------------------------------------- the keys

_, N, E, D, P, Q, DMP1, DMQ1, IQMP = pem_numbers("rsa1024.pem")
_, DP, DQ, DG, DY, DX = pem_numbers("dsa1024.pem")


def ssh1_private():
    return pad(b"\x5a\xa5\x5a\xa5" + ssh1num(D) + ssh1num(IQMP) + ssh1num(Q) + ssh1num(P), 8)


def ssh1_file():
    head = b"SSH PRIVATE KEY FILE FORMAT 1.1\n\0" + b"\0" + u32(0) + u32(N.bit_length())
    return head + ssh1num(N) + ssh1num(E) + string(b"seed") + ssh1_private()


def putty_parts(dsa):
    if dsa:
        return (string(b"ssh-dss") + mpint(DP) + mpint(DQ) + mpint(DG) + mpint(DY), mpint(DX))
    return (string(b"ssh-rsa") + mpint(E) + mpint(N), mpint(D) + mpint(P) + mpint(Q) + mpint(IQMP))


def putty_file(dsa, version):
    public, private = putty_parts(dsa)
    pub, priv = b64lines(public, 64), b64lines(private, 64)
    text = "PuTTY-User-Key-File-%d: %s\n" % (version, "ssh-dss" if dsa else "ssh-rsa")
    text += "Encryption: none\nComment: seed\n"
    text += "Public-Lines: %d\n%s" % (pub.count("\n"), pub)
    text += "Private-Lines: %d\n%s" % (priv.count("\n"), priv)
    text += "Private-MAC: %s\n" % hashlib.sha1(public + private).hexdigest()
    return text.encode()


def vandyke_section(dsa):
    if dsa:
        return string(b"") * 4 + mpint(DX)
    return string(b"") * 3 + mpint(D) + mpint(P) + mpint(Q) + mpint(DMP1) + mpint(DMQ1) + mpint(IQMP)


def vandyke_file(dsa):
    if dsa:
        public = string(b"ssh-dss") + mpint(DP) + mpint(DQ) + mpint(DG) + mpint(DY)
    else:
        public = string(b"ssh-rsa") + mpint(E) + mpint(N)
    blob = u32(0) + u32(0) + public + string(b"none") + string(vandyke_section(dsa))
    return ("---- BEGIN VAN DYKE SSH2 PRIVATE KEY ----\nSubject: seed\n" + b64lines(blob, 64) +
            "---- END VAN DYKE SSH2 PRIVATE KEY ----\n").encode()


def sshcom_keydata(dsa):
    if dsa:
        payload = u32(0) + bitnum(DP) + bitnum(DG) + bitnum(DQ) + bitnum(DY) + bitnum(DX)
    else:
        payload = bitnum(E) + bitnum(D) + bitnum(N) + bitnum(IQMP) + bitnum(P) + bitnum(Q)
    return u32(len(payload)) + payload


def sshcom_file(dsa, words):
    kind = b"dl-modp{sign{dsa-nist-sha1},dh{plain}}" if dsa else b"if-modn{sign{rsa-pkcs1-sha1},encrypt{rsa-pkcs1v2-oaep}}"
    body = string(kind) + string(b"none") + string(sshcom_keydata(dsa))
    blob = u32(0x3F6FF9EB) + u32(len(body) + 4 * words) + u32(0) * (words - 2) + body
    return ("---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nComment: \"seed\"\n" + b64lines(blob, 70) +
            "---- END SSH2 ENCRYPTED PRIVATE KEY ----\n").encode()


def xml_text(dsa, private):
    def el(name, n):
        return "<%s>%s</%s>" % (name, base64.b64encode(mag(n)).decode(), name)
    if dsa:
        body = el("P", DP) + el("Q", DQ) + el("G", DG) + el("X", DY) + (el("Y", DX) if private else "")
        return ("<DSAKeyValue>%s</DSAKeyValue>" % body).encode()
    body = el("Modulus", N) + el("Exponent", E)
    if private:
        body += el("P", P) + el("Q", Q) + el("DP", DMP1) + el("DQ", DMQ1) + el("InverseQ", IQMP) + el("D", D)
    return ("<RSAKeyValue>%s</RSAKeyValue>" % body).encode()


def private_blob(dsa):
    if dsa:
        return string(b"ssh-dss") + b"".join(string(mag(n)) for n in (DP, DQ, DG, DY, DX))
    return string(b"ssh-rsa") + b"".join(string(mag(n)) for n in (N, E, D, P, Q, DMP1, DMQ1, IQMP))


# ---------------------------------------------------------------- the corpora

def fixtures(folder, suffixes):
    path = os.path.join(DATA, folder)
    if not os.path.isdir(path):
        return []
    return sorted(os.path.join(path, f) for f in os.listdir(path)
                  if f.endswith(suffixes) and f != "README.md")


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    seeds = {}

    def add(target, name, data):
        seeds.setdefault(target, {})[name] = data

    def add_file(target, path):
        add(target, os.path.basename(os.path.dirname(path)) + "-" + os.path.basename(path), open(path, "rb").read())

    formats = {
        "load_ssh1": ("ssh1", (".key",)),
        "load_putty": ("putty", (".ppk",)),
        "load_vandyke": ("vandyke", (".key", ".vdk", ".txt", ".vandyke")),
        "load_sshcom": ("sshcom", (".sshcom", ".key")),
    }
    for target, (folder, suffixes) in formats.items():
        for path in fixtures(folder, suffixes):
            add_file(target, path)
            add_file("load_all", path)
    for path in fixtures("pem", (".pem",)):
        add_file("load_all", path)
        add_file("pem_direct", path)

    made = {
        "load_ssh1": {"made-rsa.key": ssh1_file()},
        "load_putty": {"made-rsa-v2.ppk": putty_file(False, 2), "made-dsa-v2.ppk": putty_file(True, 2),
                       "made-rsa-v1.ppk": putty_file(False, 1)},
        "load_vandyke": {"made-rsa.vdk": vandyke_file(False), "made-dsa.vdk": vandyke_file(True)},
        "load_sshcom": {"made-rsa.sshcom": sshcom_file(False, 2), "made-dsa.sshcom": sshcom_file(True, 2),
                        "made-rsa-4words.sshcom": sshcom_file(False, 4)},
    }
    for target, files in made.items():
        for name, data in files.items():
            add(target, name, data)
            add("load_all", name, data)

    # Plaintext targets: a flag byte (see tests/support/Harness.h), then the plaintext.
    add("ssh1_plain", "rsa", b"\0" + ssh1_private())
    add("putty_plain", "rsa", b"\0" + putty_parts(False)[1])
    add("putty_plain", "dsa", b"\1" + putty_parts(True)[1])
    add("vandyke_plain", "rsa", b"\0" + vandyke_section(False))
    add("vandyke_plain", "dsa", b"\1" + vandyke_section(True))
    add("sshcom_plain", "rsa", b"\0" + sshcom_keydata(False))
    add("sshcom_plain", "dsa", b"\1" + sshcom_keydata(True))
    add("sshcom_plain", "rsa-4words", b"\4" + sshcom_keydata(False))
    add("sshcom_plain", "dsa-4words", b"\5" + sshcom_keydata(True))

    for path in fixtures("xml", (".xml",)):
        add_file("xml", path)
    for dsa in (False, True):
        for private in (False, True):
            add("xml", "made-%s-%s.xml" % ("dsa" if dsa else "rsa", "private" if private else "public"),
                xml_text(dsa, private))

    add("private_key", "rsa", b"\0" + private_blob(False))
    add("private_key", "dsa", b"\1" + private_blob(True))
    add("private_key", "rsa-as-dsa", b"\1" + private_blob(False))

    add("base64", "blob", base64.b64encode(private_blob(False)))
    add("base64", "line", b"  " + base64.b64encode(b"\1\2") + b"\t" + base64.b64encode(b"xyz"))
    add("base64", "lines", b64lines(putty_parts(True)[0], 64).encode())

    # Buffer programs: appends of fixture bytes followed by reads (op codes in tests/support/Harness.h).
    key = private_blob(True)[:255]
    add("buffer", "strings", bytes([4, len(key)]) + key + bytes([10, 11, 11, 11, 12, 13, 14]))
    add("buffer", "lines", bytes([0, 12]) + b"ab\r\ncd\nef\r\n" + bytes([14, 14, 14, 18, 14]))
    add("buffer", "grow", bytes([1, 0, 0, 0x10, 0, 0, 0x41, 1, 0, 0, 0x0f, 0xff, 0xff, 0x42, 16, 0x10, 0, 15, 0, 8]))

    for target, files in sorted(seeds.items()):
        folder = os.path.join(CORPUS, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in sorted(files.items()):
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
        print("%-14s %d seeds" % (target, len(files)))


if __name__ == "__main__":
    sys.exit(main())
