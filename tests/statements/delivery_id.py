"""A statement's delivery id computed apart from the program, by the rules
written down for it, with Python's own JSON writer and digest:

    delivery_id.py SNAPSHOT_FILE PHONE TRANSPORT SENDER TEMPLATE LANGUAGE
    delivery_id.py --fingerprint TRANSPORT SENDER TEMPLATE LANGUAGE
"""
import hashlib
import json
import sys


def digest(value):
    text = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def main(args):
    if args[0] == "--fingerprint":
        transport, sender, template, language = args[1:5]
        if transport != "cloud":
            return hashlib.sha256(b"manual").hexdigest()
        return digest([sender, template, language])
    snapshot_file, phone, transport, sender, template, language = args[0:6]
    with open(snapshot_file, encoding="utf-8") as f:
        statement = json.loads(f.read())
    del statement["as_of"]
    cloud = transport == "cloud"
    if cloud:
        del statement["attendance"]
    return digest([statement, phone, sender if cloud else "manual", template if cloud else "",
                   language if cloud else ""])


if __name__ == "__main__":
    print(main(sys.argv[1:]))
