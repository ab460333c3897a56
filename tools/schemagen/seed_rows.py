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

BOTH = ("mssql", "mysql")
MYSQL = ("mysql",)


def _parse(block, types):
    """Rows from a block of '|'-separated lines; types converts each field."""
    rows = []
    for line in block.strip("\n").split("\n"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        fields = line.split("|")
        assert len(fields) == len(types), line
        rows.append(tuple(t(f) for t, f in zip(types, fields)))
    return rows


# Publishers by ISBN publisher prefix (registration group, hyphen, publisher
# identifier), in ascending text order of the prefix.
# pr_id | pr_name | pr_add | pr_py
TB_PRESS = _parse("""
7-01|人民出版社|北京|rmcbs
7-02|人民文学出版社|北京|rmwxcbs
7-03|科学出版社|北京|kxcbs
7-04|高等教育出版社|北京|gdjycbs
7-100|商务印书馆|北京|swysg
7-101|中华书局|北京|zhsj
7-102|人民美术出版社|北京|rmmscbs
7-103|人民音乐出版社|北京|rmyycbs
7-105|民族出版社|北京|mzcbs
7-107|人民教育出版社|北京|rmjycbs
7-111|机械工业出版社|北京|jxgycbs
7-113|中国铁道出版社|北京|zgtdcbs
7-114|人民交通出版社|北京|rmjtcbs
7-115|人民邮电出版社|北京|rmydcbs
7-116|地质出版社|北京|dzcbs
7-117|人民卫生出版社|北京|rmwscbs
7-118|国防工业出版社|北京|gfgycbs
7-119|外文出版社|北京|wwcbs
7-300|中国人民大学出版社|北京|zgrmdxcbs
7-301|北京大学出版社|北京|bjdxcbs
7-302|清华大学出版社|北京|qhdxcbs
7-303|北京师范大学出版社|北京|bjsfdxcbs
7-305|南京大学出版社|南京|njdxcbs
7-306|中山大学出版社|广州|zsdxcbs
7-307|武汉大学出版社|武汉|whdxcbs
7-308|浙江大学出版社|杭州|zjdxcbs
7-309|复旦大学出版社|上海|fddxcbs
7-310|南开大学出版社|天津|nkdxcbs
7-312|中国科学技术大学出版社|合肥|zgkxjsdxcbs
7-313|上海交通大学出版社|上海|shjtdxcbs
7-5600|外语教学与研究出版社|北京|wyjxyyjcbs
7-5617|华东师范大学出版社|上海|hdsfdxcbs
957-13|(台)时报文化出版企业有限公司|台北|(t)sbwhcbqyyxgs
962-04|(港)三联书店(香港)有限公司|香港|(g)slsd(xg)yxgs
""", (str, str, str, str))

# The class tree of the Chinese Library Classification.
# typ_id | typ_name | typ_par | typ_disn
# Top classes are numbered 1..22; the second-level classes of top class n run
# from 100*n+1; deeper rows are numbered onward from 2208, parents first.
TB_TYPE = _parse("""
1|A|0|马克思主义、列宁主义、毛泽东思想、邓小平理论
2|B|0|哲学、宗教
3|C|0|社会科学总论
4|D|0|政治、法律
5|E|0|军事
6|F|0|经济
7|G|0|文化、科学、教育、体育
8|H|0|语言、文字
9|I|0|文学
10|J|0|艺术
11|K|0|历史、地理
12|N|0|自然科学总论
13|O|0|数理科学和化学
14|P|0|天文学、地球科学
15|Q|0|生物科学
16|R|0|医药、卫生
17|S|0|农业科学
18|T|0|工业技术
19|U|0|交通运输
20|V|0|航空、航天
21|X|0|环境科学、安全科学
22|Z|0|综合性图书
101|A1|1|马克思、恩格斯著作
102|A2|1|列宁著作
103|A3|1|斯大林著作
104|A4|1|毛泽东著作
105|A49|1|邓小平著作
106|A5|1|马克思、恩格斯、列宁、斯大林、毛泽东、邓小平著作汇编
107|A7|1|马克思、恩格斯、列宁、斯大林、毛泽东、邓小平生平和传记
108|A8|1|马克思主义、列宁主义、毛泽东思想、邓小平理论的学习和研究
201|B0|2|哲学理论
202|B1|2|世界哲学
203|B2|2|中国哲学
204|B3|2|亚洲哲学
205|B4|2|非洲哲学
206|B5|2|欧洲哲学
207|B6|2|大洋洲哲学
208|B7|2|美洲哲学
209|B80|2|思维科学
210|B81|2|逻辑学（论理学）
211|B82|2|伦理学（道德哲学）
212|B83|2|美学
213|B84|2|心理学
214|B9|2|宗教
301|C0|3|社会科学理论与方法论
302|C1|3|社会科学现状及发展
303|C2|3|社会科学机构、团体、会议
304|C3|3|社会科学研究方法
305|C4|3|社会科学教育与普及
306|C5|3|社会科学丛书、文集、连续性出版物
307|C6|3|社会科学参考工具书
308|C8|3|统计学
309|C91|3|社会学
310|C92|3|人口学
311|C93|3|管理学
312|C95|3|民族学
313|C96|3|人才学
314|C97|3|劳动科学
401|D0|4|政治学、政治理论
402|D1|4|国际共产主义运动
403|D2|4|中国共产党
404|D33/37|4|各国共产党
405|D4|4|工人、农民、青年、妇女运动与组织
406|D5|4|世界政治
407|D6|4|中国政治
408|D73/77|4|各国政治
409|D8|4|外交、国际关系
410|D9|4|法律
501|E0|5|军事理论
502|E1|5|世界军事
503|E2|5|中国军事
504|E3/7|5|各国军事
505|E8|5|战略学、战役学、战术学
506|E9|5|军事技术
507|E99|5|军事地形学、军事地理学
601|F0|6|经济学
602|F1|6|世界各国经济概况、经济史、经济地理
603|F2|6|经济计划与管理
604|F3|6|农业经济
605|F4|6|工业经济
606|F49|6|信息产业经济
607|F5|6|交通运输经济
608|F59|6|旅游经济
609|F6|6|邮电经济
610|F7|6|贸易经济
611|F8|6|财政、金融
701|G0|7|文化理论
702|G1|7|世界各国文化与文化事业
703|G2|7|信息与知识传播
704|G3|7|科学、科学研究
705|G4|7|教育
706|G8|7|体育
801|H0|8|语言学
802|H1|8|汉语
803|H2|8|中国少数民族语言
804|H3|8|常用外国语
805|H4|8|汉藏语系
806|H5|8|阿尔泰语系（突厥-蒙古-通古斯语系）
807|H61|8|南亚语系（澳斯特罗-亚细亚语系）
808|H62|8|南印语系（达罗毗荼语系、德拉维达语系）
809|H63|8|南岛语系（马来亚-玻利尼西亚语系）
810|H64|8|东北亚诸语言
811|H65|8|高加索语系（伊比利亚-高加索语系）
812|H66|8|乌拉尔语系（芬兰-乌戈尔语系）
813|H67|8|闪-含语系（阿非罗-亚细亚语系）
814|H7|8|印欧语系
815|H81|8|非洲诸语言
816|H83|8|美洲诸语言
817|H84|8|大洋洲诸语言
818|H9|8|国际辅助语
901|I0|9|文学理论
902|I1|9|世界文学
903|I2|9|中国文学
904|I3/7|9|各国文学
1001|J0|10|艺术理论
1002|J1|10|世界各国艺术概况
1003|J2|10|绘画
1004|J29|10|书法、篆刻
1005|J3|10|雕塑
1006|J4|10|摄影艺术
1007|J5|10|工艺美术
1008|J59|10|建筑艺术
1009|J6|10|音乐
1010|J7|10|舞蹈
1011|J8|10|戏剧艺术
1012|J9|10|电影、电视艺术
1101|K0|11|史学理论
1102|K1|11|世界史
1103|K2|11|中国史
1104|K3|11|亚洲史
1105|K4|11|非洲史
1106|K5|11|欧洲史
1107|K6|11|大洋洲史
1108|K7|11|美洲史
1109|K81|11|传记
1110|K85|11|文物考古
1111|K89|11|风俗习惯
1112|K9|11|地理
1201|N0|12|自然科学理论与方法论
1202|N1|12|自然科学现状及发展
1203|N2|12|自然科学机构、团体、会议
1204|N3|12|自然科学研究方法
1205|N4|12|自然科学教育与普及
1206|N5|12|自然科学丛书、文集、连续性出版物
1207|N6|12|自然科学参考工具书
1208|N8|12|自然科学调查、考察
1209|N91|12|自然研究、自然历史
1210|N93|12|非线性科学
1211|N94|12|系统科学
1301|O1|13|数学
1302|O3|13|力学
1303|O4|13|物理学
1304|O6|13|化学
1305|O7|13|晶体学
1401|P1|14|天文学
1402|P2|14|测绘学
1403|P3|14|地球物理学
1404|P4|14|大气科学（气象学）
1405|P5|14|地质学
1406|P7|14|海洋学
1407|P9|14|自然地理学
1501|Q-0|15|生物科学的理论与方法
1502|Q1|15|普通生物学
1503|Q2|15|细胞生物学
1504|Q3|15|遗传学
1505|Q4|15|生理学
1506|Q5|15|生物化学
1507|Q6|15|生物物理学
1508|Q7|15|分子生物学
1509|Q81|15|生物工程学（生物技术）
1510|Q89|15|环境生物学
1511|Q91|15|古生物学
1512|Q93|15|微生物学
1513|Q94|15|植物学
1514|Q95|15|动物学
1515|Q96|15|昆虫学
1516|Q98|15|人类学
1601|R1|16|预防医学、卫生学
1602|R2|16|中国医学
1603|R3|16|基础医学
1604|R4|16|临床医学
1605|R5|16|内科学
1606|R6|16|外科学
1607|R71|16|妇产科学
1608|R72|16|儿科学
1609|R73|16|肿瘤学
1610|R74|16|神经病学与精神病学
1611|R75|16|皮肤病学与性病学
1612|R76|16|耳鼻咽喉科学
1613|R77|16|眼科学
1614|R78|16|口腔科学
1615|R79|16|外国民族医学
1616|R8|16|特种医学
1617|R9|16|药学
1701|S1|17|农业基础科学
1702|S2|17|农业工程
1703|S3|17|农学（农艺学）
1704|S4|17|植物保护
1705|S5|17|农作物
1706|S6|17|园艺
1707|S7|17|林业
1708|S8|17|畜牧、动物医学、狩猎、蚕、蜂
1709|S9|17|水产、渔业
1801|TB|18|一般工业技术
1802|TD|18|矿业工程
1803|TE|18|石油、天然气工业
1804|TF|18|冶金工业
1805|TG|18|金属学与金属工艺
1806|TH|18|机械、仪表工业
1807|TJ|18|武器工业
1808|TK|18|能源与动力工程
1809|TL|18|原子能技术
1810|TM|18|电工技术
1811|TN|18|无线电电子学、电信技术
1812|TP|18|自动化技术、计算机技术
1813|TQ|18|化学工业
1814|TS|18|轻工业、手工业
1815|TU|18|建筑科学
1816|TV|18|水利工程
1901|U1|19|综合运输
1902|U2|19|铁路运输
1903|U4|19|公路运输
1904|U6|19|水路运输
2001|V1|20|航空、航天技术的研究与探索
2002|V2|20|航空
2003|V4|20|航天（宇宙航行）
2101|X1|21|环境科学基础理论
2102|X2|21|社会与环境
2103|X3|21|环境保护管理
2104|X4|21|灾害及其防治
2105|X5|21|环境污染及其防治
2106|X7|21|废物处理与综合利用
2107|X8|21|环境质量评价与环境监测
2108|X9|21|安全科学
2201|Z1|22|丛书
2202|Z2|22|百科全书、类书
2203|Z3|22|辞典
2204|Z4|22|论文集、全集、选集、杂著
2205|Z5|22|年鉴、年刊
2206|Z6|22|期刊、连续性出版物
2207|Z8|22|图书目录、文摘、索引
2208|A11|101|选集、文选
3303|I24|903|小说
3304|I247|3303|建国后作品
3305|I247.5|3304|新体长篇、中篇小说
""", (int, str, int, str))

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
