#!/usr/bin/env python3
"""Generate the three database creation scripts and the schema summary.

    schemagen.py            write the generated files into the source tree
    schemagen.py --check    exit 1 when a committed file differs from its
                            generated form (nothing is written)

Outputs (paths relative to the repository root):
    resources/docs/sqlserverdb.sql   SQL Server, one batch without GO
    resources/docs/mysqldb.sql       MySQL 8.0 (utf8mb4_0900_ai_ci)
    resources/docs/mysqldblv.sql     MySQL 5.7 (utf8mb4_general_ci)
    tests/schema/expected_schema.json
    commonpack/columnlengths.h       the text columns' lengths for the client's entry fields
"""

import argparse
import decimal
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)

# The publishers' pinyin initials need ICU (Debian: python3-icu, installed for
# the system's Python); an interpreter without it hands over to that one.
try:
    import icu  # noqa: F401
except ImportError:
    SYSTEM_PYTHON = "/usr/bin/python3"
    if os.path.exists(SYSTEM_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    sys.exit("schemagen: the Python ICU module is missing (Debian package python3-icu)")

import schema_def as S  # noqa: E402
import seed_rows  # noqa: E402

COLLATION_80 = "utf8mb4_0900_ai_ci"
COLLATION_57 = "utf8mb4_general_ci"

OUTPUTS = {
    "sqlserver": "resources/docs/sqlserverdb.sql",
    "mysql80": "resources/docs/mysqldb.sql",
    "mysql57": "resources/docs/mysqldblv.sql",
    "summary": "tests/schema/expected_schema.json",
    "lengths": "commonpack/columnlengths.h",
}

TABLES = {t.name: t for t in S.TABLES}
SEEDS = {name: (servers, rows) for name, servers, rows in seed_rows.SEEDS}

# SQL Server seed order; the MySQL scripts put each table's rows in its block.
MSSQL_SEED_ORDER = ["tb_press", "tb_type", "tb_userrole", "tb_user",
                    "tb_place", "tb_punish_rsn"]


# --- type mapping ------------------------------------------------------------

_TYPE_RE = re.compile(r"^(\w+)(?:\((.+)\))?$")


def split_type(t):
    m = _TYPE_RE.match(t)
    assert m, t
    return m.group(1), m.group(2)


def mysql_type(col):
    if col.my:
        return col.my
    base, arg = split_type(col.type)
    if base in ("int", "bigint", "datetime"):
        return base
    if base == "bit":
        return "tinyint(1)"
    if base == "decimal":
        return "decimal(%s)" % arg
    if base in ("nvarchar", "varchar"):
        return "longtext" if arg == "max" else "varchar(%s)" % arg
    if base == "nchar":
        return "char(%s)" % arg
    if base == "ntext":
        return "longtext"
    if base == "varbinary" and arg == "max":
        return "longblob"
    raise ValueError("no MySQL mapping for %s" % col.type)


def is_text_mysql(mtype):
    return split_type(mtype)[0] in ("varchar", "char", "longtext", "text")


def mssql_type(col):
    base, arg = split_type(col.type)
    return "[%s]" % base if arg is None else "[%s](%s)" % (base, arg)


def is_lob_mssql(col):
    base, arg = split_type(col.type)
    return arg == "max" or base == "ntext"


# --- literals ----------------------------------------------------------------

def mssql_literal(v, col=None):
    if v is None:
        return "NULL"
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, decimal.Decimal):
        return "CAST(%s AS Decimal(18, 2))" % v
    return "N'%s'" % v.replace("'", "''")


def mysql_literal(v):
    if v is None:
        return "NULL"
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, (int, decimal.Decimal)):
        return str(v)
    return "'%s'" % v.replace("\\", "\\\\").replace("'", "\\'")


def mssql_str(s):
    return "N'%s'" % s.replace("'", "''")


def mysql_comment(s):
    return s.replace("\\", "\\\\").replace("'", "\\'")


# --- SQL Server script --------------------------------------------------------

def mssql_table_block(t):
    out = []
    if t.ansi_padding:
        out.append("SET ANSI_PADDING ON")
    out.append("IF NOT EXISTS (SELECT * FROM sys.objects WHERE object_id = "
               "OBJECT_ID(N'[dbo].[%s]') AND type in (N'U'))" % t.name)
    out.append("BEGIN")
    out.append("CREATE TABLE [dbo].[%s](" % t.name)
    lines = []
    for c in t.cols:
        s = "\t[%s] %s" % (c.name, mssql_type(c))
        if c.ident:
            s += " IDENTITY(1,1)"
        s += " NOT NULL" if c.nn else " NULL"
        if c.ms_def:
            s += " CONSTRAINT [%s]  DEFAULT ((%s))" % c.ms_def
        lines.append(s)
    if t.pk:
        lines.append(" CONSTRAINT [%s] PRIMARY KEY CLUSTERED \n(\n%s\n)WITH (PAD_INDEX = OFF, "
                     "STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS = ON, "
                     "ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]"
                     % (t.ms_pk_name, ",\n".join("\t[%s] ASC" % c for c in t.pk)))
    out.append(",\n".join(lines))
    tail = ") ON [PRIMARY]"
    if any(is_lob_mssql(c) for c in t.cols):
        tail += " TEXTIMAGE_ON [PRIMARY]"
    out.append(tail)
    out.append("END")
    if t.ansi_padding:
        out.append("SET ANSI_PADDING OFF")
    for c in t.cols:
        if not c.desc:
            continue
        out.append("IF NOT EXISTS (SELECT * FROM sys.fn_listextendedproperty(N'MS_Description' , "
                   "N'SCHEMA',N'dbo', N'TABLE',N'%s', N'COLUMN',N'%s'))" % (t.name, c.name))
        out.append("EXEC sys.sp_addextendedproperty @name=N'MS_Description', @value=%s , "
                   "@level0type=N'SCHEMA',@level0name=N'dbo', @level1type=N'TABLE',"
                   "@level1name=N'%s', @level2type=N'COLUMN',@level2name=N'%s'"
                   % (mssql_str(c.desc), t.name, c.name))
    for ix in t.indexes:
        if "mssql" not in ix.servers:
            continue
        out.append("IF NOT EXISTS (SELECT * FROM sys.indexes WHERE object_id = "
                   "OBJECT_ID(N'[dbo].[%s]') AND name = N'%s')" % (t.name, ix.name))
        page_locks = "OFF" if "ALLOW_PAGE_LOCKS = OFF" in ix.ms_options else "ON"
        out.append("CREATE %sNONCLUSTERED INDEX [%s] ON [dbo].[%s] \n(\n%s\n)WITH (PAD_INDEX = OFF, "
                   "STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, IGNORE_DUP_KEY = OFF, "
                   "DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = %s) "
                   "ON [PRIMARY]"
                   % ("UNIQUE " if ix.unique else "", ix.name, t.name,
                      ",\n".join("\t[%s] ASC" % c for c in ix.cols), page_locks))
    return out


def mssql_fk_block(t, f):
    guard = ("(SELECT * FROM sys.foreign_keys WHERE object_id = OBJECT_ID(N'[dbo].[%s]') "
             "AND parent_object_id = OBJECT_ID(N'[dbo].[%s]'))" % (f.name, t.name))
    out = ["IF NOT EXISTS " + guard,
           "ALTER TABLE [dbo].[%s]  WITH CHECK ADD  CONSTRAINT [%s] FOREIGN KEY(%s)"
           % (t.name, f.name, ", ".join("[%s]" % c for c in f.cols)),
           "REFERENCES [dbo].[%s] (%s)" % (f.ref_table, ", ".join("[%s]" % c for c in f.ref_cols)),
           "ON UPDATE CASCADE"]
    if f.on_delete == "CASCADE":
        out.append("ON DELETE CASCADE")
    out += ["IF EXISTS " + guard,
            "ALTER TABLE [dbo].[%s] CHECK CONSTRAINT [%s]" % (t.name, f.name)]
    return out


def mssql_insert(table, cols, values):
    return ("INSERT [dbo].[%s] (%s) VALUES (%s)"
            % (table, ", ".join("[%s]" % c for c in cols),
               ", ".join(mssql_literal(v) for v in values)))


def mssql_seeds(name):
    t = TABLES[name]
    servers, rows = SEEDS[name]
    assert "mssql" in servers
    names = [c.name for c in t.cols]
    out = ["", "-- seed rows: %s" % name]
    if name == "tb_user":
        # The account takes its role id from the administrator role row.
        for row in rows:
            vals = dict(zip(names, row))
            out.append("INSERT [dbo].[tb_user] ([username], [password], [roleid]) "
                       "SELECT TOP 1 %s, %s, [roleid] FROM [dbo].[tb_userrole] "
                       "WHERE [rolename] = %s"
                       % (mssql_literal(vals["username"]), mssql_literal(vals["password"]),
                          mssql_str("系统管理员")))
        return out
    ident = [c.name for c in t.cols if c.ident]
    explicit_ident = name == "tb_type"
    if explicit_ident:
        out.append("SET IDENTITY_INSERT [dbo].[%s] ON" % name)
    for row in rows:
        cols, vals = [], []
        for n, v in zip(names, row):
            if n in ident and not explicit_ident:
                continue
            cols.append(n)
            vals.append(v)
        out.append(mssql_insert(name, cols, vals))
    if explicit_ident:
        out.append("SET IDENTITY_INSERT [dbo].[%s] OFF" % name)
    return out


def check_identity_order(name):
    """Seed rows whose ids the SQL Server identity assigns must come 1, 2, 3..."""
    t = TABLES[name]
    idx = [i for i, c in enumerate(t.cols) if c.ident]
    if not idx or name in ("tb_type", "tb_user"):
        return
    ids = [row[idx[0]] for row in SEEDS[name][1]]
    assert ids == list(range(1, len(ids) + 1)), name


def gen_sqlserver():
    out = ["-- Library database: creation script for Microsoft SQL Server.",
           "-- Generated by tools/schemagen/schemagen.py; edit the schema description there.",
           "-- One batch: no GO separators; every object is created only when absent.",
           "-- Run it in the new, empty database."]
    for name, text in S.PROCEDURES:
        out += ["", "-- procedure %s" % name,
                "SET ANSI_NULLS ON", "SET QUOTED_IDENTIFIER ON",
                "IF NOT EXISTS (SELECT * FROM sys.objects WHERE object_id = "
                "OBJECT_ID(N'[dbo].[%s]') AND type in (N'P', N'PC'))" % name,
                "BEGIN",
                "EXEC dbo.sp_executesql @statement = %s" % mssql_str(text),
                "END"]
    for t in S.TABLES:
        out += ["", "-- table %s" % t.name, "SET ANSI_NULLS ON", "SET QUOTED_IDENTIFIER ON"]
        out += mssql_table_block(t)
    out += ["", "-- view %s" % S.VIEW_NAME,
            "SET ANSI_NULLS ON", "SET QUOTED_IDENTIFIER OFF",
            "IF NOT EXISTS (SELECT * FROM sys.views WHERE object_id = "
            "OBJECT_ID(N'[dbo].[%s]'))" % S.VIEW_NAME,
            "EXEC dbo.sp_executesql @statement = %s" % mssql_str(S.VIEW_SQL)]
    out += ["", "-- foreign keys"]
    for t in S.TABLES:
        for f in t.fks:
            out += mssql_fk_block(t, f)
    for name in MSSQL_SEED_ORDER:
        check_identity_order(name)
        out += mssql_seeds(name)
    return "\n".join(out) + "\n"


# --- MySQL scripts -------------------------------------------------------------

def mysql_order():
    names = sorted((t.name for t in S.TABLES if not t.mssql_only), key=str.lower)
    i, j = names.index("tb_user"), names.index("tb_userrole")
    names[i], names[j] = names[j], names[i]
    assert names[i] == "tb_userrole" and names[i + 1] == "tb_user"
    return names


def mysql_table_block(t, coll):
    cs = "CHARACTER SET utf8mb4 COLLATE %s" % coll
    out = ["-- ----------------------------", "-- Table structure for %s" % t.name,
           "-- ----------------------------",
           "DROP TABLE IF EXISTS `%s`;" % t.name,
           "CREATE TABLE `%s`  (" % t.name]
    lines = []
    for c in t.cols:
        mt = mysql_type(c)
        s = "  `%s` %s" % (c.name, mt)
        if is_text_mysql(mt):
            s += " " + cs
        s += " NOT NULL" if c.nn else " NULL"
        if c.ident:
            s += " AUTO_INCREMENT"
        if not c.nn and split_type(mt)[0] not in ("longtext", "longblob", "text"):
            s += " DEFAULT NULL"
        if c.desc:
            s += " COMMENT '%s'" % mysql_comment(c.desc)
        lines.append(s)
    lines.append("  PRIMARY KEY (%s) USING BTREE" % ", ".join("`%s`" % c for c in t.pk))
    for ix in t.indexes:
        if "mysql" in ix.servers:
            lines.append("  %sINDEX `%s`(%s) USING BTREE"
                         % ("UNIQUE " if ix.unique else "", ix.name,
                            ", ".join("`%s` ASC" % c for c in ix.cols)))
    for f in t.fks:
        lines.append("  CONSTRAINT `%s` FOREIGN KEY (%s) REFERENCES `%s` (%s) "
                     "ON DELETE %s ON UPDATE CASCADE"
                     % (f.name, ", ".join("`%s`" % c for c in f.cols), f.ref_table,
                        ", ".join("`%s`" % c for c in f.ref_cols), f.on_delete))
    out.append(",\n".join(lines))
    out.append(") ENGINE = InnoDB CHARACTER SET = utf8mb4 COLLATE = %s ROW_FORMAT = Dynamic;"
               % coll)
    if t.name in SEEDS and "mysql" in SEEDS[t.name][0]:
        out += ["", "-- ----------------------------", "-- Records of %s" % t.name,
                "-- ----------------------------"]
        for row in SEEDS[t.name][1]:
            assert len(row) == len(t.cols), (t.name, row)
            out.append("INSERT INTO `%s` VALUES (%s);"
                       % (t.name, ", ".join(mysql_literal(v) for v in row)))
    return out


def gen_mysql(coll):
    # The 8.0 and 5.7 scripts differ in nothing but the collation name.
    out = ["-- Library database: creation script for MySQL.",
           "-- Generated by tools/schemagen/schemagen.py; edit the schema description there.",
           "-- Plain statements for one multi-statement call; run it in the new, empty database.",
           "",
           "SET NAMES utf8mb4;",
           "SET FOREIGN_KEY_CHECKS = 0;"]
    for name in mysql_order():
        out.append("")
        out += mysql_table_block(TABLES[name], coll)
    out += ["", "SET FOREIGN_KEY_CHECKS = 1;"]
    return "\n".join(out) + "\n"


# --- summary for the tests -------------------------------------------------------

def gen_summary():
    tables = []
    for t in S.TABLES:
        servers, rows = SEEDS.get(t.name, ((), []))
        entry = {
            "name": t.name,
            "servers": ["mssql"] if t.mssql_only else ["mssql", "mysql"],
            "columns": [{
                "name": c.name,
                "mssql_type": c.type,
                **({} if t.mssql_only else {"mysql_type": mysql_type(c),
                                            "mysql_data_type": split_type(mysql_type(c))[0]}),
                "nullable": not c.nn,
                "identity": c.ident,
                **({"mssql_default": {"name": c.ms_def[0], "value": c.ms_def[1]}}
                   if c.ms_def else {}),
                **({"description": c.desc} if c.desc else {}),
            } for c in t.cols],
            "primary_key": ({"mssql_name": t.ms_pk_name, "columns": t.pk} if t.pk else None),
            "indexes": [{"name": ix.name, "columns": ix.cols, "unique": ix.unique,
                         "servers": list(ix.servers)} for ix in t.indexes],
            "foreign_keys": [{"name": f.name, "columns": f.cols, "ref_table": f.ref_table,
                              "ref_columns": f.ref_cols, "on_update": "CASCADE",
                              "on_delete": f.on_delete} for f in t.fks],
            "seed_rows": {
                "mssql": len(rows) if "mssql" in servers else 0,
                "mysql": len(rows) if "mysql" in servers and not t.mssql_only else 0,
            },
        }
        ident = [c for c in t.cols if c.ident]
        if ident:
            idx = t.cols.index(ident[0])
            entry["identity_next"] = max([r[idx] for r in rows], default=0) + 1
        tables.append(entry)
    common = [t for t in tables if "mysql" in t["servers"]]
    summary = {
        "generated_by": "tools/schemagen/schemagen.py",
        "scripts": {"mssql": OUTPUTS["sqlserver"], "mysql80": OUTPUTS["mysql80"],
                    "mysql57": OUTPUTS["mysql57"]},
        "collations": {"mysql80": COLLATION_80, "mysql57": COLLATION_57},
        "common_table_count": len(common),
        "mssql_only_tables": [t.name for t in S.TABLES if t.mssql_only],
        "mssql_views": [S.VIEW_NAME],
        "mssql_procedures": [n for n, _ in S.PROCEDURES],
        "mysql_table_order": mysql_order(),
        "foreign_key_count": sum(len(t.fks) for t in S.TABLES),
        "identity_column_count": sum(1 for t in S.TABLES for c in t.cols if c.ident),
        "tables": tables,
    }
    return json.dumps(summary, ensure_ascii=False, indent=1) + "\n"


# --- column lengths for the client ------------------------------------------------

def text_length(base, arg):
    """Characters a text column holds; -1 for no limit; None for no text column."""
    if base in ("nvarchar", "varchar", "nchar", "char"):
        return -1 if arg == "max" else int(arg)
    if base == "text":
        return 65535 // 4     # 64 KiB of utf8mb4: the characters that always fit
    if base in ("ntext", "longtext"):
        return -1
    return None


def gen_lengths():
    out = ["#pragma once",
           "// The length of every text column of the tables both servers share, for",
           "// the client's entry fields (widgets/entryfield.h). Generated by",
           "// tools/schemagen/schemagen.py from schema_def.py: edit the description",
           "// there and run the generator, never this file.",
           "//",
           "// mssql: what SQL Server's column holds, in UTF-16 code units (nvarchar);",
           "// mysql: what the MySQL column holds, in characters (utf8mb4 code points;",
           "// a text column holds 65535 bytes, the 16383 characters that always fit).",
           "// -1: no limit of the column's own (nvarchar(max), longtext).",
           "",
           "struct ColumnLength {",
           "    const char *table;",
           "    const char *column;",
           "    int mssql;",
           "    int mysql;",
           "};",
           "",
           "namespace Columns {"]
    every = []
    for t in S.TABLES:
        if t.mssql_only:
            continue
        cols = []
        for c in t.cols:
            ms = text_length(*split_type(c.type))
            my = text_length(*split_type(mysql_type(c)))
            if ms is None or my is None:
                continue
            cols.append('inline constexpr ColumnLength %s{"%s", "%s", %d, %d};'
                        % (c.name, t.name, c.name, ms, my))
            every.append("%s::%s" % (t.name, c.name))
        if cols:
            out.append("namespace %s {" % t.name)
            out += cols
            out.append("}  // namespace %s" % t.name)
    out.append("")
    out.append("// Every column above, in the description's order.")
    out.append("inline constexpr ColumnLength all[] = {")
    out += ["    %s," % e for e in every]
    out.append("};")
    out.append("}  // namespace Columns")
    return "\n".join(out) + "\n"


# --- consistency of the description --------------------------------------------

def validate():
    common = [t for t in S.TABLES if not t.mssql_only]
    assert len(common) == 51, len(common)
    assert len(S.TABLES) == 56
    assert sum(len(t.fks) for t in S.TABLES) == 39
    assert sum(1 for t in common for c in t.cols if c.ident) == 22
    for t in S.TABLES:
        names = [c.name for c in t.cols]
        assert len(set(names)) == len(names), t.name
        for f in t.fks:
            parent = TABLES[f.ref_table]
            assert f.ref_cols == parent.pk, f.name
            for a, b in zip(f.cols, f.ref_cols):
                ca = next(c for c in t.cols if c.name == a)
                cb = next(c for c in parent.cols if c.name == b)
                assert mysql_type(ca) == mysql_type(cb), f.name
    for name, (servers, rows) in SEEDS.items():
        for row in rows:
            assert len(row) == len(TABLES[name].cols), (name, row)
    # class tree: unique codes, parents before children, ascending numbers
    seen, last = {}, 0
    for tid, code, par, caption in seed_rows.TB_TYPE:
        assert tid > last and caption and code not in {c for c, _ in seen.values()}
        assert par == 0 or par in seen, code
        seen[tid] = (code, par)
        last = tid
    tops = [tid for tid, (_, par) in seen.items() if par == 0]
    assert tops == list(range(1, 23))
    ids = [r[0] for r in seed_rows.TB_PRESS]
    assert ids == sorted(ids) and len(set(ids)) == len(ids)
    assert all(all(v for v in r) for r in seed_rows.TB_PRESS)


def generate():
    validate()
    return {
        OUTPUTS["sqlserver"]: gen_sqlserver(),
        OUTPUTS["mysql80"]: gen_mysql(COLLATION_80),
        OUTPUTS["mysql57"]: gen_mysql(COLLATION_57),
        OUTPUTS["summary"]: gen_summary(),
        OUTPUTS["lengths"]: gen_lengths(),
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true",
                    help="compare the committed files with their generated form")
    args = ap.parse_args()
    files = generate()
    stale = []
    for rel, text in files.items():
        path = os.path.join(ROOT, rel)
        data = text.encode("utf-8")
        try:
            with open(path, "rb") as fh:
                current = fh.read()
        except FileNotFoundError:
            current = None
        if current == data:
            continue
        if args.check:
            stale.append(rel)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as fh:
                fh.write(data)
            print("wrote", rel)
    if stale:
        for rel in stale:
            print("out of date:", rel, file=sys.stderr)
        print("run tools/schemagen/schemagen.py to regenerate", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
