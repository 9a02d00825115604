#!/usr/bin/env python3
"""Subscribes to <prefix>/+/state on an MQTT broker (MQTT 3.1.1, QoS 1, plain sockets) and
counts the passes per board until SIGTERM or SIGINT; then writes one line per board to stdout:
"<board> <received> <distinct> <duplicates> <out-of-order>"."""
import json
import signal
import socket
import struct
import sys


def encode_length(n):
    out = bytearray()
    while True:
        byte = n % 128
        n //= 128
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def utf8(text):
    data = text.encode()
    return struct.pack("!H", len(data)) + data


def packet(kind, body):
    return bytes([kind]) + encode_length(len(body)) + body


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("the broker closed the connection")
        data += chunk
    return data


def read_packet(sock):
    head = read_exact(sock, 1)[0]
    length, shift = 0, 0
    while True:
        byte = read_exact(sock, 1)[0]
        length += (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            break
    return head, read_exact(sock, length)


def main():
    port, prefix = int(sys.argv[1]), sys.argv[2]
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    sock = socket.create_connection(("127.0.0.1", port))
    connect = utf8("MQTT") + bytes([4, 0x02]) + struct.pack("!H", 60) + utf8("kxr-load-count")
    sock.sendall(packet(0x10, connect))
    read_packet(sock)  # CONNACK
    sock.sendall(packet(0x82, struct.pack("!H", 1) + utf8(prefix + "/+/state") + bytes([1])))
    sock.settimeout(1.0)
    boards = {}
    print("subscribed", file=sys.stderr, flush=True)
    while not stop:
        try:
            head, body = read_packet(sock)
        except socket.timeout:
            sock.sendall(bytes([0xC0, 0]))  # PINGREQ keeps the connection
            continue
        except InterruptedError:
            continue
        if head >> 4 != 3:
            continue
        qos = (head >> 1) & 3
        tlen = struct.unpack("!H", body[:2])[0]
        topic = body[2:2 + tlen].decode()
        at = 2 + tlen
        if qos:
            sock.sendall(packet(0x40, body[at:at + 2]))
            at += 2
        board = topic.split("/")[-2]
        number = json.loads(body[at:])["pass"]
        b = boards.setdefault(board, {"received": 0, "seen": set(), "last": 0, "disorder": 0})
        b["received"] += 1
        if number <= b["last"]:
            b["disorder"] += 1
        b["last"] = max(b["last"], number)
        b["seen"].add(number)
    for board, b in sorted(boards.items()):
        print(board, b["received"], len(b["seen"]), b["received"] - len(b["seen"]), b["disorder"])


if __name__ == "__main__":
    main()
