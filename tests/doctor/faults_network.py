"""The network: names, connections, TLS, proxies, pages in place of documents, clocks, key sets."""

import contextlib
import dataclasses
import json
import os
import socket
import struct
import threading
import time

from place import HOSTS, PROVIDER, TENANT, Portal
from providers.web import Answer, page, redirect
from row import EITHER, WARNING, Fault, twin
from stage import BUNDLE

BLOCKED = """<html><head><title>Web Filter</title></head><body><h1>Access blocked</h1>
<p>Category: cloud login. Contact your network administrator.</p></body></html>"""
ELSEWHERE = "127.0.0.5"
DAY = 86400


def certificate(**options):
    """The provider with another certificate."""
    def do(place):
        name = options.get("name", PROVIDER)
        made = place.certificate_for(name, **{k: v for k, v in options.items() if k != "name"})
        place.served_by(Portal(place.twin.answer), ELSEWHERE, made)
    return do


def served(answer):
    """An answer to every request; certificate and name are right."""
    return lambda place: place.served_by(Portal(answer), ELSEWHERE)


def altered(change):
    """The twin with changed answers: `change` gets path and answer."""
    def do(place):
        place.served_by(Portal(lambda request: change(request.path, place.twin.answer(request))),
                        ELSEWHERE)
    return do


def instead(part, answer):
    """Another answer for the paths that hold `part`."""
    return altered(lambda path, given: answer if part in path else given)


def edited(part, change):
    """A JSON document whose values are changed."""
    def alter(path, given):
        if part not in path:
            return given
        value = json.loads(given.body)
        change(value)
        return dataclasses.replace(given, body=json.dumps(value))
    return altered(alter)


def raw(answer, reset=False):
    """A TCP server on the provider's port that sends `answer` at once, or nothing (None)."""
    def do(place):
        server = socket.create_server((ELSEWHERE, 443))
        held = []

        def serve():
            with contextlib.suppress(OSError):
                while True:
                    connection, _ = server.accept()
                    held.append(connection)
                    if answer is not None:
                        connection.sendall(answer)
                        connection.close()
                    elif reset:
                        connection.recv(1)
                        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                              struct.pack("ii", 1, 0))
                        connection.close()

        def stop():
            server.shutdown(socket.SHUT_RDWR)
            server.close()
            for connection in held:
                connection.close()
        threading.Thread(target=serve, daemon=True).start()
        place.later(stop)
        place.hosts(login=ELSEWHERE)
    return do


def proxy(answer, address="http://127.0.0.7:3128"):
    """A proxy for CONNECT: `answer` is what it says, "" passes on, None is none there."""
    def do(place):
        place.environment["https_proxy"] = address
        place.environment["no_proxy"] = "device.example.net"
        if answer is None:
            return
        server = socket.create_server(("127.0.0.7", 3128))

        def pump(one, two):
            with contextlib.suppress(OSError):
                while data := one.recv(65536):
                    two.sendall(data)
            with contextlib.suppress(OSError):
                two.shutdown(socket.SHUT_WR)

        def serve_one(client):
            with contextlib.suppress(OSError), client:
                request = b""
                while b"\r\n\r\n" not in request:
                    request += client.recv(4096) or b"\r\n\r\n"
                if answer:
                    client.sendall(answer)
                    return
                host, port = request.split()[1].decode().rsplit(":", 1)
                address = HOSTS.get(host, "127.0.0.1")
                with socket.create_connection((address, int(port)), 5) as there:
                    client.sendall(b"HTTP/1.1 200 OK\r\n\r\n")
                    back = threading.Thread(target=pump, args=(there, client), daemon=True)
                    back.start()
                    pump(client, there)
                    back.join(5)

        def serve():
            with contextlib.suppress(OSError):
                while True:
                    client, _ = server.accept()
                    threading.Thread(target=serve_one, args=(client,), daemon=True).start()
        threading.Thread(target=serve, daemon=True).start()

        def stop():
            server.shutdown(socket.SHUT_RDWR)
            server.close()
        place.later(stop)
    return do


def bundle(content):
    def do(place):
        with open(BUNDLE, encoding="ascii") as file:
            before = file.read()

        def undo():
            with open(BUNDLE, "w", encoding="ascii") as file:
                file.write(before)
        place.later(undo)
        if content is None:
            os.unlink(BUNDLE)
        else:
            with open(BUNDLE, "w", encoding="ascii") as file:
                file.write(content)
    return do


def clock(moment):
    return lambda place: place.device_clock(moment)


def no_name(place):
    place.hosts(login=None)


def refused_everywhere(place):
    place.hosts(login="127.0.0.8")


def wrong_host(document):
    document["jwks_uri"] = document["jwks_uri"].replace("login.", "keys.")


def no_keys(document):
    document["keys"] = []


def no_modulus(document):
    for key in document["keys"]:
        key.pop("n")


def no_jwks(document):
    document.pop("jwks_uri")


NAMED = (PROVIDER.replace(".", r"\."),)
UNREACHED = "parse json falied"

FAULTS = [
    Fault("provider's name does not resolve", no_name, "resolve host", ("resolve|name",), at=NAMED,
          do=("dns|name|resolv",)),
    Fault("nothing listens at the provider's address", refused_everywhere, "Couldn't connect",
          ("connect|refuse",), at=(*NAMED, "127.0.0.8")),
    Fault("a firewall swallows TLS", raw(None), "does not end",
          ("answer|time|silent|respond|tls|within",), at=(*NAMED, "127.0.0.5")),
    Fault("a firewall resets TLS", raw(None, reset=True), UNREACHED, ("tls|reset|connection|clos",),
          at=NAMED),
    Fault("no TLS on the port", raw(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"),
          UNREACHED, ("tls|https|http",), at=NAMED),
    Fault("certificate expired", certificate(days=-3), UNREACHED, ("certificate", "expired"),
          at=NAMED, do=("renew|certificate|provider",)),
    Fault("certificate for another name", certificate(name="other.example.org"), UNREACHED,
          ("certificate", "other.example.org|name"), at=NAMED),
    Fault("certificate of an unknown authority",
          certificate(issuer="/O=Example Net/CN=Example Net Root CA"), UNREACHED,
          ("certificate|tls", "authority|trust|issue|Example Net Root CA"),
          at=(*NAMED, "Example Net Root CA"),
          do=("authority|ca-certificates|install|certificate",)),
    Fault("TLS interception by the company",
          certificate(issuer="/O=Example Corp/CN=Example Corp TLS Inspection CA"), UNREACHED,
          ("Example Corp TLS Inspection CA|intercept|authority|trust",),
          at=("Example Corp TLS Inspection CA",), do=("authority|install|exempt|ca-certificates",)),
    Fault("certificate of the provider's own", lambda place: place.served_by(Portal(
          place.twin.answer), ELSEWHERE, place.stage.unknown_certificate(PROVIDER)), UNREACHED,
          ("self-signed|own|authority|trust",), at=NAMED),
    Fault("certificate not valid yet",
          certificate(start=time.strftime("%Y%m%d%H%M%SZ", time.gmtime(time.time() + 5 * DAY))),
          UNREACHED, ("certificate|clock", "not yet|not valid|only from|clock"), at=NAMED,
          do=("clock|date|time",)),
    Fault("device's clock in 1970", clock(200), UNREACHED, ("clock|date",),
          do=("clock|date|time|ntp",)),
    Fault("device's clock years ahead", clock(time.time() + 20 * 365 * DAY), UNREACHED,
          ("clock|date|expired",), do=("clock|date|time",)),
    Fault("device's clock two hours ahead", twin(clock_skew=-7200), "id_token expired",
          ("clock", "ahead|fast|hour|7200|120"), do=("clock|ntp|time",)),
    Fault("device's clock a day behind", twin(clock_skew=DAY), "signed in", ("clock",),
          do=("clock|ntp|time",), grade=WARNING),
    Fault("Liberty's clock three hours behind", twin(clock_skew=-10800), "id_token expired",
          ("clock",), do=("clock|ntp|time",), base="liberty"),
    Fault("no bundle of authorities", bundle(None), UNREACHED,
          ("authorit|ca-certificates|bundle|store",), at=(), do=("ca-certificates|install",)),
    Fault("bundle of authorities is empty", bundle(""), UNREACHED,
          ("authorit|ca-certificates|bundle|store|trust",), at=()),
    Fault("proxy not there", proxy(None), UNREACHED, ("proxy",), at=("127.0.0.7",), do=("proxy",)),
    Fault("proxy with a password not there", proxy(None, "http://web:pr0xyPass@127.0.0.7:3128"),
          UNREACHED, ("proxy",), at=("127.0.0.7",), never=("pr0xyPass",)),
    Fault("proxy wants a password",
          proxy(b"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"),
          UNREACHED, ("proxy",), do=("proxy|password|user",)),
    Fault("proxy forbids the host", proxy(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"),
          UNREACHED, ("proxy",), do=("proxy|allow",)),
    Fault("proxy cannot resolve the host",
          proxy(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"), UNREACHED, ("proxy",)),
    Fault("proxy's name does not resolve", proxy(None, "http://proxy.example.net:3128"), UNREACHED,
          ("proxy",), at=("proxy.example.net",)),
    Fault("firewall's page, 200", served(page(BLOCKED)), UNREACHED, ("page|html|firewall|portal",),
          at=NAMED, do=("firewall|portal|network|allow|exception",)),
    Fault("firewall's page, 403", served(page(BLOCKED, 403)), UNREACHED,
          ("page|html|firewall|portal|403",), at=NAMED),
    Fault("portal that redirects", served(redirect("http://portal.example.net/login")), UNREACHED,
          ("redirect|portal|firewall",), at=NAMED),
    Fault("maintenance page", served(page("<h1>Maintenance</h1>", 503)), UNREACHED,
          ("503|page|html|maintenance",), at=NAMED),
    Fault("too many requests", instead("/token", Answer(429, '{"error":"throttled"}',
          { "Content-Type": "application/json", "Retry-After": "60"})), "throttled",
          ("429|too many|throttl",), grade=EITHER),
    Fault("discovery document only is blocked", instead("openid-configuration", page(BLOCKED)),
          "kid does not exist", ("page|html|firewall|portal",),
          at=("openid-configuration|azure_wellknown",)),
    Fault("key set only is blocked", instead("/keys", page(BLOCKED, 403)), "kid does not exist",
          ("page|html|firewall|portal|403|key set",), at=("/keys",)),
    Fault("key set on a host that does not resolve", edited("openid-config", wrong_host),
          "kid does not exist", ("key set|resolve|name",), at=("keys.example.net",)),
    Fault("discovery document without jwks_uri", edited("openid-config", no_jwks),
          "kid does not exist", ("jwks_uri|key set",),
          at=("azure_wellknown|openid-configuration",)),
    Fault("empty key set", edited("/keys", no_keys), "kid does not exist", ("key",), at=("/keys",)),
    Fault("keys without a modulus", edited("/keys", no_modulus), "'n' cannot be found", ("key",),
          at=("/keys",)),
    Fault("answers cut off", altered(lambda path, given: dataclasses.replace(given,
          body=given.body[:len(given.body) // 2]) if "token" not in path else given),
          "kid does not exist", ("json|cut|end|document",), at=NAMED, more=1),
    Fault("discovery redirects to a new place", instead("openid-config", redirect(
          f"https://{PROVIDER}/{TENANT}/v2.0/.well-known/openid-configuration")),
          "kid does not exist", ("redirect",), at=("azure_wellknown|openid-config",),
          do=("azure_wellknown",), more=1),
]
