"""Seed rows of the library database, shared by all three creation scripts.

Each entry of SEEDS gives a table, the servers whose script inserts its rows,
and the rows with a value for every column in table order.  None is NULL,
True/False are bits, Decimal values are written as decimals.

On SQL Server the identity columns of tb_userrole and tb_punish_rsn are left
to the identity (the rows are inserted in numbering order), tb_type gives its
numbers under IDENTITY_INSERT, and the administrator account takes its role
id from the role row (see schemagen.py).  The MySQL scripts give every column.

The administrator account carries no password: the creation step stores the
initial administrator password right after running the script.
"""

from decimal import Decimal as D

import reference_rows

BOTH = ("mssql", "mysql")
MYSQL = ("mysql",)


# Publishers by ISBN publisher prefix (registration group, hyphen, publisher
# identifier), in ascending text order of the prefix, and the class tree of the
# Chinese Library Classification: both made from the public reference data
# under data/ (see reference_rows.py for the rules).
# pr_id | pr_name | pr_add | pr_py
TB_PRESS = reference_rows.press_rows()
# typ_id | typ_name | typ_par | typ_disn
TB_TYPE = reference_rows.class_rows()

ACTIONBUTTON = [
    # right_id, right_name, img_url, group1, default_allow, right_sub
    (1010, "书籍编目管理", "pic\\qqmenubar\\manage.gif", 1, False, True),
    (1020, "书籍典藏管理", "pic\\qqmenubar\\collectmanage.gif", 1, False, True),
    (1025, "流通管理", "pic\\qqmenubar\\circulate.gif", 1, False, True),
    (1026, "账务管理", "pic\\qqmenubar\\accountmanage.gif", 1, False, False),
    (1027, "充值管理", "pic\\qqmenubar\\account.gif", 1, False, False),
    (1028, "读者管理", "pic\\qqmenubar\\readermanage.gif", 1, False, False),
    (1029, "读者角色管理", "pic\\qqmenubar\\readerrole.gif", 1, False, False),
    (1030, "出版社管理", "pic\\qqmenubar\\publisher.gif", 2, False, False),
    (1040, "分类号管理", "pic\\qqmenubar\\bookclass.gif", 2, False, False),
    (1043, "典藏归类管理", "pic\\qqmenubar\\bookclass.gif", 2, False, False),
    (1045, "馆藏地管理", "pic\\qqmenubar\\collection.gif", 2, False, False),
    (1048, "损坏列表管理", "pic\\qqmenubar\\collection.gif", 2, False, False),
    (1049, "种次号管理", "pic\\qqmenubar\\zchmax.gif", 2, False, False),
    (1051, "当前流通资料管理", "pic\\qqmenubar\\circulation.gif", 2, False, False),
    (1052, "当前预借资料管理", "pic\\qqmenubar\\bookreserve.gif", 2, False, False),
    (1053, "逾期未还资料管理", "pic\\qqmenubar\\unpaid.gif", 2, False, False),
    (1054, "当前流通日志管理", "pic\\qqmenubar\\logbook.gif", 2, False, False),
    (1055, "资料借阅排行榜", "pic\\qqmenubar\\rankinglist.gif", 2, False, False),
    (1056, "图书清点", "pic\\qqmenubar\\bookinventories.gif", 2, False, False),
    (1060, "编目连接管理", "pic\\qqmenubar\\directorylink.gif", 3, False, False),
    (1065, "连接服务器管理", "pic\\qqmenubar\\dataconnect.gif", 3, False, False),
    (1070, "系统初始化", "pic\\qqmenubar\\datainit.gif", 3, False, False),
    (1075, "公告管理", "pic\\qqmenubar\\info.gif", 3, False, False),
    (1077, "系统参数设置", "pic\\qqmenubar\\sysset.gif", 3, False, False),
    (1078, "读卡器设置设置", "pic\\qqmenubar\\cardreader.gif", 3, False, False),
    (1079, "查询端管理", "pic\\qqmenubar\\opac.gif", 3, False, False),
    (1080, "备份管理", "pic\\qqmenubar\\systembackup.gif", 3, False, False),
    (1081, "备份日志管理", "pic\\qqmenubar\\backuplog.gif", 3, False, False),
    (1090, "用户管理", "pic\\qqmenubar\\systembackup.gif", 3, False, False),
    (1100, "用户角色管理", "pic\\qqmenubar\\systembackup.gif", 3, False, False),
    (2100, "显示非馆藏地权限范围图书", "", -1, True, False),
]

TB_COLUMN = [
    # table_id, name, caption, value, visible, ordernum
    (101, "bk_auth", "编著者", "", True, 5),
    (101, "bk_class", "分类号", "", True, 6),
    (101, "bk_edit", "版次", "", True, 17),
    (101, "bk_fz", "附注", "", True, 20),
    (101, "bk_isbn", "ISBN", "", True, 2),
    (101, "bk_keyname", "主题词", "", True, 21),
    (101, "bk_kind", "分类名", "", True, 7),
    (101, "bk_lang", "语种", "", True, 14),
    (101, "bk_name", "正题名", "", True, 1),
    (101, "bk_oth", "摘要", "", True, 23),
    (101, "bk_pc", "导入批次", "", True, 22),
    (101, "bk_pric", "价格", "", True, 13),
    (101, "bk_print", "装订版面", "", True, 16),
    (101, "bk_py", "正题名首拼", "", True, 24),
    (101, "bk_seri", "丛编题名", "", True, 4),
    (101, "bk_share", "附件", "", True, 19),
    (101, "bk_size", "开本", "", True, 12),
    (101, "bk_subname", "副题名", "", True, 3),
    (101, "bk_type", "文献类别", "", True, 15),
    (101, "bk_vol", "卷册号", "", True, 18),
    (101, "exp1", "扩展属性1", "", False, 25),
    (101, "exp2", "扩展属性2", "", False, 26),
    (101, "exp3", "扩展属性3", "", False, 27),
    (101, "page_ct", "页码", "", True, 11),
    (101, "prs_nme", "出版社", "", True, 8),
    (101, "pub_plc", "出版地", "", True, 9),
    (101, "pub_tme", "出版日期", "", True, 10),
    (601, "tb_borrowed.logid", "流水编号", "", True, 10),
    (601, "tb_borrowed.logname", "操作类别", "", True, 1),
    (601, "tb_borrowed.logtime", "操作时间", "", True, 2),
    (601, "tb_borrowed.price", "资料价格", "notfilter_filed", True, 9),
    (601, "tb_borrowed.rd_id", "读者编号", "", True, 3),
    (601, "tb_borrowed.zl_id", "资料编号", "", True, 6),
    (601, "tb_borrowed.zl_kind", "资料类别", "notfilter_filed", True, 8),
    (601, "tb_borrowed.zl_name", "资料名称", "notfilter_filed", True, 7),
    (601, "tb_reader.rd_name", "读者姓名", "", True, 4),
    (601, "tb_reader.rd_sex", "读者性别", "", True, 5),
]

# Name of the firm that holds the rights to the system; nothing reads it.
COPYRIGHT_TITLE = "Varnek"

SEEDS = [
    ("tb_press", BOTH, TB_PRESS),
    ("tb_type", BOTH, TB_TYPE),
    ("tb_place", BOTH, [("00001", "默认馆藏地", "默认馆藏地", None)]),
    ("tb_punish_rsn", BOTH, [
        (1, "丢页", False, D("2.00"), "每弄丢一页赔偿2元"),
        (2, "破损", False, D("1.00"), "每损坏一页赔偿1元"),
        (3, "污染", False, D("0.50"), "每弄脏一页赔偿0.5元"),
    ]),
    ("tb_userrole", BOTH, [(1, "系统管理员", True, "拥有系统管理的所有权限")]),
    # username, password, id, credit, latestlogin, user_use, user_sgn, user_onl, roleid
    ("tb_user", BOTH, [("admin", None, 1, None, None, None, 1, False, 1)]),
    ("tb_ReaderState", MYSQL, [(0, "正常"), (1, "停用"), (2, "挂失")]),
    ("tb_ActionReader", MYSQL, [
        (1010, "书籍默认借阅天数", "15", "(天)"),
        (1013, "书籍默认日租金", "0.00", "(元)"),
        (1016, "书籍非默认日租金折扣", "100", "(%)"),
        (1020, "书籍最多可借数量", "3", "(本)"),
        (1027, "归还书籍每过期一天罚款", "0.00", "(元)"),
        (1030, "会员有效期", "365", "(天)"),
        (1040, "可续借次数", "3", "(次)"),
        (1050, "预借有效期限", "3", "(天)"),
        (1055, "书籍最短必须持有期限", "0", "(天)"),
        (1060, "会员可出借最低余额限制", "0.00", "(元)"),
        (1080, "外借图书价格合计金额限制", "无限制", "(元)"),
        (2100, "书籍丢失按原价倍数赔偿", "1", "(倍)"),
    ]),
    ("tb_actionbutton", MYSQL, [
        (rid, name, img, None, g1, None, None, None, dflt, sub)
        for rid, name, img, g1, dflt, sub in ACTIONBUTTON
    ]),
    ("tb_VirtualFieldsName", MYSQL, [
        (101, "扩展属性1", "扩展属性1", True, 10),
        (101, "扩展属性2", "扩展属性2", True, 20),
        (101, "扩展属性3", "扩展属性3", True, 30),
        (103, "读者姓名", "读者姓名", False, 0),
        (103, "读者性别", "读者性别", False, 0),
        (103, "读者编号", "读者编号", False, 0),
    ]),
    ("tb_sys_ini", MYSQL, [
        ("APP_COPYRIGHT_TITLE", COPYRIGHT_TITLE),
        ("APP_SYSTITLE", "图书馆自动化管理系统"),
        ("APP_TITLE", "图书馆自动化管理系统"),
        ("DZZDMC", "rd_name"),
        ("SJZDMC", "bk_name"),
    ]),
    ("tb_column", MYSQL, [
        ("admin", tid, name, cap, val, vis, 1000, order)
        for tid, name, cap, val, vis, order in TB_COLUMN
    ]),
]
