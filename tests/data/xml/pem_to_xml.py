#!/usr/bin/env python3
"""Writes the XML key value of a PEM private key from `openssl rsa|dsa -text`.

The numbers come from the openssl command's text dump, not from the library
under test: each hex dump becomes its minimal big-endian magnitude (the sign
byte that openssl prints is dropped) and then standard base64.

Usage: pem_to_xml.py rsa|dsa KEY.pem > KEY.xml
"""
import base64
import re
import subprocess
import sys

# openssl's field name -> our element name, in the order the text is written.
RSA = [("modulus", "Modulus"), ("publicExponent", "Exponent"), ("prime1", "P"),
       ("prime2", "Q"), ("exponent1", "DP"), ("exponent2", "DQ"),
       ("coefficient", "InverseQ"), ("privateExponent", "D")]
# X holds the public value and Y the private one.
DSA = [("P", "P"), ("Q", "Q"), ("G", "G"), ("pub", "X"), ("priv", "Y")]


def fields(dump):
    values, name = {}, None
    for line in dump.splitlines():
        m = re.match(r"^(\w+):\s*(\d+)\s*\(0x([0-9a-f]+)\)$", line)
        if m:  # a short number printed on its own line, e.g. the exponent
            values[m.group(1)] = m.group(3)
            name = None
        elif re.match(r"^\w+:\s*$", line):
            name = line.split(":")[0]
            values[name] = ""
        elif name and line.startswith(" "):
            values[name] += line.strip().replace(":", "")
    return values


def main():
    kind, pem = sys.argv[1], sys.argv[2]
    dump = subprocess.run(["openssl", kind, "-in", pem, "-text", "-noout"],
                          check=True, capture_output=True, text=True).stdout
    values = fields(dump)
    root = "RSAKeyValue" if kind == "rsa" else "DSAKeyValue"
    out = "<%s>" % root
    for field, element in (RSA if kind == "rsa" else DSA):
        hexdigits = values[field]
        magnitude = int(hexdigits, 16).to_bytes((int(hexdigits, 16).bit_length() + 7) // 8, "big")
        out += "<%s>%s</%s>" % (element, base64.b64encode(magnitude).decode(), element)
    out += "</%s>" % root
    sys.stdout.write(out)


main()
