#!/usr/bin/env python3
"""A remote cataloguing service for the tests, on a real SOAP framework (spyne):
the four operations, document/literal, served on 127.0.0.1. Prints the port on
its first line of output, then serves until it is stopped.

Account "ws" / "secret" is valid (ValidUser answers 5, else -1). One record is
known from the start (ISBN 9787020002207); SetFieldsByInsert adds records,
which the preview then finds by their ean13 value.
"""
import sys
from wsgiref.simple_server import make_server, WSGIRequestHandler

from spyne import Application, Integer, Unicode, Array, ServiceBase, rpc
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication

NS = "http://tempuri.org/"


def record(pairs):
    return "".join("\t%s\t%s" % (k, v) for k, v in pairs) + "\t"


RECORDS = [dict(id=1, tbid=2, ean13="9787020002207", fields=[
    ("isbn", "7-02-000220-X"), ("ztm", "红楼梦"), ("ftm", ""), ("cbtm", ""), ("bzz", "曹雪芹"),
    ("flh", "I242.4"), ("flm", "古代章回小说"), ("cbs", "人民文学出版社"), ("cbd", "北京"),
    ("cbrq", "1996"), ("ym", "1606页"), ("kb", "32开"), ("jg", "59.70"), ("yz", "中文版"),
    ("wxlb", "普通图书"), ("zdbm", "平装"), ("bc", "第3版"), ("jch", ""), ("fj", ""),
    ("ztc", "章回小说"), ("fz", ""), ("zy", "长篇小说")])]
UPLOADS = []


def valid(username, password):
    return username == "ws" and password == "secret"


class BookWebService(ServiceBase):
    @rpc(Unicode, Unicode, Unicode, _returns=Integer)
    def ValidUser(ctx, username, password, version):
        return 5 if valid(username, password) and version == "20220122" else -1

    @rpc(Unicode, Integer, _returns=Array(Unicode))
    def GetFieldsByIsbnForPreview_1(ctx, isbn, flag):
        out = []
        for r in RECORDS:
            if r["ean13"] == isbn:
                f = dict(r["fields"])
                out.append(record([("000", r["id"]), ("tbid", r["tbid"]), ("ztm", f["ztm"]),
                                   ("isbn", f["isbn"]), ("bzz", f["bzz"]), ("cbs", f["cbs"]),
                                   ("flh", f["flh"])]))
        return out

    @rpc(Integer, Unicode, Unicode, Integer, _returns=Array(Unicode))
    def GetFieldsById_1(ctx, id, username, password, tbid):
        if not valid(username, password):
            return [record([("msg", "用户验证失败")])]
        return [record(r["fields"]) for r in RECORDS if r["id"] == id and r["tbid"] == tbid]

    @rpc(Unicode, Unicode, Unicode, _returns=Integer)
    def SetFieldsByInsert(ctx, fields, username, password):
        if not valid(username, password):
            return -1
        pairs = fields.split("\t")[1:-1]
        f = list(zip(pairs[0::2], pairs[1::2]))
        d = dict(f)
        RECORDS.append(dict(id=len(RECORDS) + 1, tbid=2, ean13=d.get("ean13", ""), fields=f))
        return 1


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    app = Application([BookWebService], tns=NS, in_protocol=Soap11(validator="lxml"),
                      out_protocol=Soap11())
    server = make_server("127.0.0.1", 0, WsgiApplication(app), handler_class=QuietHandler)
    print(server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
