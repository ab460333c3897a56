"""The library database schema, described once.

Every table is written in its SQL Server form; the MySQL form is derived by
schemagen.py through the type mapping, except where a column names its own
MySQL type (``my=``).  Tables marked ``mssql_only`` exist only in the SQL
Server script.

Column options:
  nn        NOT NULL
  ident     IDENTITY(1,1) / AUTO_INCREMENT
  desc      description text (MS_Description / COMMENT)
  my        MySQL type where it differs from the mapped one
  ms_def    (constraint name, value): a default declared only on SQL Server
"""

from dataclasses import dataclass, field


@dataclass
class Col:
    name: str
    type: str
    nn: bool = False
    ident: bool = False
    desc: str | None = None
    my: str | None = None
    ms_def: tuple[str, str] | None = None


@dataclass
class Index:
    name: str
    cols: list[str]
    unique: bool = False
    servers: tuple[str, ...] = ("mssql", "mysql")
    ms_options: str = ""          # extra WITH options on SQL Server


@dataclass
class FK:
    name: str
    cols: list[str]
    ref_table: str
    ref_cols: list[str]
    on_delete: str                # "CASCADE" or "RESTRICT"


@dataclass
class Table:
    name: str
    cols: list[Col]
    pk: list[str] | None          # None: no primary key (attribute catalogue)
    pk_name: str | None = None    # SQL Server constraint name, default PK_<table>
    indexes: list[Index] = field(default_factory=list)
    fks: list[FK] = field(default_factory=list)
    ansi_padding: bool = False    # non-Unicode or binary columns on SQL Server
    mssql_only: bool = False

    @property
    def ms_pk_name(self):
        return self.pk_name or "PK_" + self.name


def C(name, type_, nn=False, ident=False, desc=None, my=None, ms_def=None):
    return Col(name, type_, nn, ident, desc, my, ms_def)


def fk(child, cols, parent, ref_cols, on_delete):
    return FK("FK_%s_%s" % (child, parent), cols, parent, ref_cols, on_delete)


NN = True
CASCADE = "CASCADE"
RESTRICT = "RESTRICT"

PIC_RANK = "是主图还是附图，图片级别"

TABLES = []


def table(name, cols, pk, **kw):
    t = Table(name, cols, pk, **kw)
    TABLES.append(t)
    return t


# --- catalogue, holdings and dictionary tables -----------------------------

table("tb_info", [
    C("bk_id", "int", NN, ident=True),
    C("bk_isbn", "nvarchar(50)"),
    C("bk_ean13", "nvarchar(50)"),
    C("bk_name", "nvarchar(100)"),
    C("bk_subname", "nvarchar(100)"),
    C("bk_keyname", "nvarchar(200)"),
    C("bk_auth", "nvarchar(100)"),
    C("bk_class", "nvarchar(50)"),
    C("bk_kind", "nvarchar(100)"),
    C("prs_nme", "nvarchar(100)"),
    C("pub_plc", "nvarchar(100)"),
    C("pub_tme", "nvarchar(50)"),
    C("page_ct", "nvarchar(20)"),
    C("bk_pric", "nvarchar(20)"),
    C("bk_edit", "nvarchar(50)"),
    C("bk_vol", "nvarchar(50)"),
    C("bk_size", "nvarchar(50)"),
    C("bk_share", "nvarchar(100)"),
    C("bk_print", "nvarchar(20)"),
    C("bk_lang", "nvarchar(20)"),
    C("bk_seri", "nvarchar(150)"),
    C("bk_oth", "nvarchar(max)"),
    C("bk_py", "nchar(100)"),
    C("ipt_tme", "datetime"),
    C("bk_state", "int"),
    C("bk_type", "nvarchar(20)"),
    C("bk_fz", "nvarchar(max)"),
    C("bk_905", "nvarchar(max)"),
    C("user_id", "nvarchar(50)"),
    C("bk_pc", "nvarchar(50)"),
    C("updatetimes", "int", NN, ms_def=("DF_tb_book_updatetimes", "0")),
    C("bk_sysid", "int"),
    C("getdatatimes", "int", ms_def=("DF_tb_info_getdatatimes", "0")),
    C("lb_suit", "bit"),
    C("exp1", "nvarchar(100)"),
    C("exp2", "nvarchar(100)"),
    C("exp3", "nvarchar(100)"),
], ["bk_id"], pk_name="PK_tb_book", indexes=[
    Index("index_isbn", ["bk_isbn"]),
    Index("index_ean13", ["bk_ean13"]),
])

table("tb_photobook", [
    C("id", "int", NN, ident=True),
    C("pic_id", "int", NN),
    C("photo", "varbinary(max)"),
    C("index_id", "int", desc=PIC_RANK),
    C("file_exd", "nvarchar(50)"),
    C("b_modi", "bit"),
], ["id"], pk_name="PK_tb_photobook_1", ansi_padding=True, fks=[
    fk("tb_photobook", ["pic_id"], "tb_info", ["bk_id"], CASCADE),
])

table("tb_type", [
    C("typ_id", "int", NN, ident=True, desc="类别编号"),
    C("typ_name", "nvarchar(50)", NN, desc="编号名称"),
    C("typ_par", "int", NN, desc="父目录"),
    C("typ_disn", "nvarchar(100)", desc="显示名称"),
], ["typ_id"])

table("tb_press", [
    C("pr_id", "nvarchar(50)", NN),
    C("pr_name", "nvarchar(100)"),
    C("pr_add", "nvarchar(200)"),
    C("pr_py", "nvarchar(100)"),
], ["pr_id"])

table("tb_infomagz", [
    C("qk_id", "int", NN, ident=True),
    C("qk_issn", "nvarchar(50)"),
    C("qk_ean13", "nvarchar(50)"),
    C("qk_name", "nvarchar(100)"),
    C("qk_subname", "nvarchar(100)"),
    C("qk_tykh", "nvarchar(50)"),
    C("qk_auth", "nvarchar(100)"),
    C("qk_yfdh", "nvarchar(50)"),
    C("qk_fxzq", "nvarchar(50)"),
    C("qk_class", "nvarchar(50)"),
    C("qk_kind", "nvarchar(100)"),
    C("prs_nme", "nvarchar(100)"),
    C("pub_plc", "nvarchar(100)"),
    C("qk_lang", "nvarchar(50)"),
    C("qk_type", "nvarchar(50)"),
    C("qk_size", "nvarchar(50)"),
    C("qk_pric", "nvarchar(50)"),
    C("qk_keyname", "nvarchar(200)"),
    C("qk_fz", "nvarchar(max)"),
    C("qk_oth", "nvarchar(max)"),
    C("qk_py", "nvarchar(100)"),
    C("qk_pc", "nvarchar(50)"),
    C("user_id", "nvarchar(50)"),
    C("ipt_tme", "datetime"),
    C("qk_905", "nvarchar(max)"),
    C("qk_state", "int"),
], ["qk_id"])

table("tb_magzcollect", [
    C("clt_id", "int", NN, ident=True),
    C("qk_id", "int", NN),
    C("cur_vol", "nvarchar(50)"),
    C("tot_vol", "nvarchar(50)"),
    C("clt_price", "decimal(18, 2)"),
    C("clt_page", "nvarchar(50)"),
    C("pub_date", "nvarchar(50)"),
    C("ipt_date", "datetime"),
    C("clt_other", "nvarchar(max)"),
    C("is_bound", "bit", ms_def=("DF_tb_magzcollect_is_bound", "0"),
      desc="如果对应是合刊，合刊被删，当前数据自动被删除"),
], ["clt_id"], fks=[
    fk("tb_magzcollect", ["qk_id"], "tb_infomagz", ["qk_id"], RESTRICT),
])

table("tb_photomagz", [
    C("id", "int", NN, ident=True),
    C("pic_id", "int", NN),
    C("photo", "varbinary(max)"),
    C("index_id", "int", desc=PIC_RANK),
    C("file_exd", "nvarchar(50)"),
    C("b_modi", "bit"),
], ["id"], ansi_padding=True, fks=[
    fk("tb_photomagz", ["pic_id"], "tb_infomagz", ["qk_id"], CASCADE),
])

table("tb_bookstore", [
    C("barid", "nvarchar(50)", NN, desc="条码编号"),
    C("bk_id", "int", NN, desc="外健tb_info"),
    C("place", "nvarchar(100)", NN, desc="索书号"),
    C("store", "nvarchar(100)", NN, desc="馆藏地"),
    C("status", "bit", NN, desc="是否在馆"),
    C("state", "int", NN, desc="注销或者能否借出等状态1注销，2不外借，其它数字表示正常"),
    C("zj_mny", "decimal(18, 2)"),
    C("ipt_tme", "datetime", desc="典藏时间"),
    C("msg", "nvarchar(max)", desc="图书损坏情况，在借还时进行提醒"),
    C("oth", "nvarchar(max)", desc="典藏备注"),
    C("user_id", "nvarchar(50)"),
    C("del_time", "datetime", desc="注销时间"),
    C("del_rsn", "int", desc="注销原因"),
    C("batch", "nvarchar(50)"),
    C("share_gcd", "nvarchar(100)"),
    C("dcgl_id", "int"),
], ["barid"], fks=[
    fk("tb_bookstore", ["bk_id"], "tb_info", ["bk_id"], RESTRICT),
    fk("tb_bookstore", ["store"], "tb_place", ["id"], RESTRICT),
    fk("tb_bookstore", ["dcgl_id"], "tb_dc_gl", ["id"], RESTRICT),
], indexes=[
    # The copies of a location: the lists' location filter counts the loans
    # and log rows of the allowed locations from the copies' side.
    Index("index_bookstore_store", ["store", "barid"]),
])

table("tb_magzstore", [
    C("barid", "nvarchar(50)", NN),
    C("clt_id", "int", NN),
    C("place", "nvarchar(100)", NN),
    C("store", "nvarchar(100)", NN, desc="馆藏地"),
    C("status", "bit", NN),
    C("state", "int", NN),
    C("zj_mny", "decimal(18, 2)"),
    C("ipt_time", "datetime"),
    C("msg", "nvarchar(max)"),
    C("oth", "nvarchar(max)"),
    C("user_id", "nvarchar(50)"),
    C("del_time", "datetime"),
    C("del_rsn", "int"),
    C("parent_id", "nvarchar(50)"),
    C("is_bound", "int", NN, desc="0：正常；1：合订刊的子期刊；2：合订刊"),
    C("share_gcd", "nvarchar(100)"),
    C("dcgl_id", "int"),
], ["barid"], fks=[
    fk("tb_magzstore", ["clt_id"], "tb_magzcollect", ["clt_id"], RESTRICT),
    fk("tb_magzstore", ["store"], "tb_place", ["id"], RESTRICT),
    fk("tb_magzstore", ["dcgl_id"], "tb_dc_gl", ["id"], RESTRICT),
], indexes=[
    Index("index_magzstore_store", ["store", "barid"]),
])

table("tb_othstore", [
    C("barid", "nvarchar(50)", NN),
    C("wp_id", "int", NN),
    C("place", "nvarchar(100)", NN),
    C("store", "nvarchar(100)", NN, desc="馆藏地"),
    C("status", "bit", NN),
    C("state", "int", NN),
    C("ipt_time", "datetime"),
    C("msg", "nvarchar(max)"),
    C("oth", "nvarchar(max)"),
    C("user_id", "nvarchar(50)"),
    C("del_time", "datetime"),
    C("del_rsn", "int"),
], ["barid"], pk_name="PK_tb_oth", fks=[
    fk("tb_othstore", ["store"], "tb_place", ["id"], RESTRICT),
])


def _broken(name, store):
    table(name, [
        C("id", "int", NN, ident=True),
        C("barid", "nvarchar(50)", NN),
        C("rsn_id", "int"),
        C("rd_id", "nvarchar(50)"),
        C("logtime", "datetime", NN),
        C("remarks", "nvarchar(max)"),
    ], ["id"], fks=[
        fk(name, ["barid"], store, ["barid"], CASCADE),
        fk(name, ["rsn_id"], "tb_punish_rsn", ["rsn_id"], RESTRICT),
    ])


_broken("tb_bookbroken", "tb_bookstore")
_broken("tb_magzbroken", "tb_magzstore")

table("tb_tempstore", [
    C("zl_id", "nvarchar(50)", NN),
    C("zl_kind", "int", NN),
    C("username", "nvarchar(50)", NN),
    C("add_state", "int", NN),
    C("rzj", "decimal(18, 2)", desc="日租金"),
    C("zj", "decimal(18, 2)"),
    C("fkj", "decimal(18, 2)"),
    C("pcj", "decimal(18, 2)", desc="临时丢失赔偿金"),
], ["zl_id", "zl_kind"], pk_name="PK_tb_tempstore_1", fks=[
    fk("tb_tempstore", ["username"], "tb_user", ["username"], CASCADE),
])

table("tb_tempmagzbound", [
    C("barid", "nvarchar(50)", NN),
    C("user_id", "nvarchar(50)", NN),
], ["barid", "user_id"], fks=[
    fk("tb_tempmagzbound", ["barid"], "tb_magzstore", ["barid"], CASCADE),
    fk("tb_tempmagzbound", ["user_id"], "tb_user", ["username"], CASCADE),
])

table("tb_place", [
    C("id", "nvarchar(100)", NN, desc="馆藏地代码"),
    C("gcd", "nvarchar(100)", NN, desc="馆藏地"),
    C("oth", "nvarchar(max)", desc="备注"),
    C("share", "bit"),
], ["id"])

table("tb_dc_gl", [
    C("id", "int", NN, ident=True),
    C("caption", "nvarchar(50)", NN),
    C("remark", "nvarchar(200)"),
    C("exp1", "int"),
    C("exp2", "int"),
    C("exp3", "int"),
], ["id"])

table("tb_autoid", [
    C("username", "nvarchar(50)", NN),
    C("kind", "int", NN),
    C("autoid", "nvarchar(50)"),
    C("baseid", "nvarchar(50)"),
], ["username", "kind"])

table("tb_tp_sn", [
    C("tp_nme", "nvarchar(50)", NN, desc="类别名称"),
    C("sn_max", "nvarchar(50)", NN, desc="最大种次序号"),
], ["tp_nme"])

table("tb_tp_sn_suit", [
    C("suit_nme", "nvarchar(150)", NN),
    C("sn_max", "nvarchar(50)", NN),
    C("sn_sqh", "nvarchar(50)", NN),
], ["suit_nme"])

table("tb_tp_sn_magz", [
    C("tp_nme", "nvarchar(50)", NN),
    C("sn_max", "nvarchar(50)", NN),
], ["tp_nme"])

table("tb_pic", [
    C("id", "int", NN),
    C("b_pic", "varbinary(max)"),
    C("l_modi", "int", NN),
    C("file_exd", "nvarchar(50)"),
], ["id"], ansi_padding=True)

# --- circulation and payment tables ----------------------------------------


def _borrow(name, pk_name, store, renewals_desc):
    table(name, [
        C("zl_id", "nvarchar(50)", NN),
        C("rd_id", "nvarchar(50)", NN),
        C("bor_date", "datetime", NN),
        C("rtn_date", "datetime", NN),
        C("cont_cnt", "int", NN, desc=renewals_desc),
        C("username", "nvarchar(50)", NN),
        C("remarks", "nvarchar(max)"),
    ], ["zl_id"], pk_name=pk_name, fks=[
        fk(name, ["zl_id"], store, ["barid"], RESTRICT),
        fk(name, ["rd_id"], "tb_reader", ["rd_id"], RESTRICT),
    ])


_borrow("tb_bookborrow", "PK_tb_bookborrow_1", "tb_bookstore", "续借次数")
_borrow("tb_magzborrow", None, "tb_magzstore", None)
_borrow("tb_othborrow", None, "tb_othstore", None)

table("tb_borrowpre", [
    C("zl_id", "nvarchar(50)", NN),
    C("zl_kind", "int", NN),
    C("rd_id", "nvarchar(50)", NN),
    C("ctrl_date", "datetime", NN),
    C("start_date", "datetime"),
    C("over_date", "datetime", NN),
    C("username", "nvarchar(50)", NN),
    C("remarks", "nvarchar(max)"),
], ["zl_id", "zl_kind"], fks=[
    fk("tb_borrowpre", ["rd_id"], "tb_reader", ["rd_id"], RESTRICT),
])

table("tb_borrowed", [
    C("logid", "bigint", NN, ident=True),
    C("logname", "nvarchar(50)", NN),
    C("logtime", "datetime", NN),
    C("rd_id", "nvarchar(50)", NN),
    C("zl_id", "nvarchar(50)", NN),
    C("zl_kind", "int", NN),
    C("username", "nvarchar(50)", NN),
], ["logid"], fks=[
    fk("tb_borrowed", ["rd_id"], "tb_reader", ["rd_id"], CASCADE),
], indexes=[
    # The log rows of an item: the circulation log's location filter and title
    # search count and find their rows from the copies' side.
    Index("index_borrowed_zl", ["zl_id", "zl_kind"]),
])

table("tb_account", [
    C("pay_id", "bigint", NN, ident=True, desc="流水编号"),
    C("pay_reason", "nvarchar(50)"),
    C("pay_way", "nvarchar(50)", desc="罚款方法是押金罚款还是支付现金"),
    C("pay_zj", "decimal(18, 2)", desc="租金"),
    C("pay_fkj", "decimal(18, 2)", desc="罚款金"),
    C("pay_pcj", "decimal(18, 2)", desc="赔偿金"),
    C("rd_id", "nvarchar(50)"),
    C("zl_id", "nvarchar(50)"),
    C("zl_kind", "int"),
    C("bor_date", "datetime"),
    C("rtn_date", "datetime"),
    C("rel_date", "datetime"),
    C("pun_oth", "nvarchar(max)"),
    C("username", "nvarchar(50)"),
    C("refund", "int"),
], ["pay_id"])

table("tb_account_manage", [
    C("pay_id", "bigint", NN, ident=True),
    C("pay_way", "nvarchar(50)", NN),
    C("pay_mny", "decimal(18, 2)"),
    C("rd_id", "nvarchar(50)"),
    C("rel_date", "datetime"),
    C("remarks", "nvarchar(max)"),
    C("username", "nvarchar(50)"),
], ["pay_id"])

table("tb_punish_rsn", [
    C("rsn_id", "int", NN, ident=True),
    C("rsn_name", "nvarchar(50)", NN),
    C("pay_way", "bit", NN),
    C("num_value", "decimal(18, 2)", NN),
    C("remarks", "nvarchar(max)"),
], ["rsn_id"])

table("tb_queuelist", [
    C("q_id", "bigint", NN, ident=True),
    C("user_id", "nvarchar(50)", NN),
], ["q_id"])

# --- reader tables ---------------------------------------------------------

table("tb_reader", [
    C("rd_id", "nvarchar(50)", NN),
    C("rd_name", "nvarchar(100)"),
    C("rd_sex", "nvarchar(50)"),
    C("rd_birth", "datetime"),
    C("rd_reg", "datetime"),
    C("rd_over", "datetime"),
    C("rd_state", "int", NN, ms_def=("DF_tb_reader_rd_state", "0")),
    C("rd_roleid", "int", NN),
    C("rd_mny", "decimal(18, 2)"),
    C("rd_pwd", "nvarchar(255)", my="varchar(100)"),
    C("rd_PhotosPath", "nvarchar(200)"),
    C("rd_py", "nvarchar(100)"),
    C("rd_corp", "nvarchar(200)"),
    C("rd_dpt", "nvarchar(200)"),
    C("rd_grad", "nvarchar(200)"),
    C("rd_occ", "nvarchar(200)"),
    C("rd_adr", "nvarchar(200)"),
    C("rd_pst", "nvarchar(200)"),
    C("rd_tele", "nvarchar(200)"),
    C("rd_idk", "nvarchar(200)"),
    C("rd_Eml", "nvarchar(200)"),
    C("rd_oth", "nvarchar(max)"),
    C("rd_pc", "nvarchar(50)"),
    C("alias_name", "nvarchar(50)"),
    C("user_id", "nvarchar(50)"),
], ["rd_id"], indexes=[
    Index("INX_aliasname", ["alias_name"], ms_options="ALLOW_PAGE_LOCKS = OFF"),
], fks=[
    fk("tb_reader", ["rd_roleid"], "tb_ReaderRole", ["roleid"], RESTRICT),
    fk("tb_reader", ["rd_state"], "tb_ReaderState", ["rd_state"], RESTRICT),
])

table("tb_ReaderPhoto", [
    C("rd_id", "nvarchar(50)", NN),
    C("rd_Photos", "varbinary(max)"),
], ["rd_id"], ansi_padding=True, fks=[
    fk("tb_ReaderPhoto", ["rd_id"], "tb_reader", ["rd_id"], CASCADE),
])

table("tb_ReaderRole", [
    C("roleid", "int", NN, ident=True),
    C("rolename", "nvarchar(50)"),
    C("admin", "bit"),
    C("remark", "ntext"),
], ["roleid"])

table("tb_ReaderRoleActionRight", [
    C("roleid", "int", NN),
    C("rightid", "int", NN),
    C("valueset", "nvarchar(50)"),
], ["roleid", "rightid"], fks=[
    fk("tb_ReaderRoleActionRight", ["rightid"], "tb_ActionReader", ["right_id"], CASCADE),
    fk("tb_ReaderRoleActionRight", ["roleid"], "tb_ReaderRole", ["roleid"], CASCADE),
])

table("tb_ReaderRoleAreaRight", [
    C("roleid", "int", NN),
    C("areaid", "nvarchar(100)", NN),
    C("allow", "bit", NN),
    C("limit_cnt", "int"),
], ["roleid", "areaid"], fks=[
    fk("tb_ReaderRoleAreaRight", ["areaid"], "tb_place", ["id"], CASCADE),
    fk("tb_ReaderRoleAreaRight", ["roleid"], "tb_ReaderRole", ["roleid"], CASCADE),
])

table("tb_ReaderState", [
    C("rd_state", "int", NN),
    C("statename", "nvarchar(50)"),
], ["rd_state"])

table("tb_ActionReader", [
    C("right_id", "int", NN),
    C("right_name", "nvarchar(50)"),
    C("default_value", "nvarchar(50)"),
    C("scaleunit", "nvarchar(10)"),
], ["right_id"])

table("tb_readerlog", [
    C("id", "int", NN, ident=True),
    C("rd_id", "varchar(50)"),
    C("type", "varchar(50)"),
    C("username", "varchar(50)"),
    C("remarks", "nvarchar(max)"),
    C("op_date", "datetime"),
], ["id"], ansi_padding=True)

# --- staff, rights and code tables -----------------------------------------

table("tb_user", [
    C("username", "nvarchar(50)", NN),
    C("password", "nvarchar(255)", my="varchar(50)"),
    C("id", "int", NN, ident=True),
    C("credit", "int"),
    C("latestlogin", "datetime"),
    C("user_use", "bit", desc="是否停用"),
    C("user_sgn", "int", desc="当前系统"),
    C("user_onl", "bit", desc="是否在线"),
    C("roleid", "int", NN),
], ["username"], indexes=[
    # MySQL wants an index that starts with an AUTO_INCREMENT column.
    Index("INX_id", ["id"], servers=("mysql",)),
], fks=[
    fk("tb_user", ["roleid"], "tb_userrole", ["roleid"], RESTRICT),
])

table("tb_userrole", [
    C("roleid", "int", NN, ident=True),
    C("rolename", "nvarchar(50)"),
    C("admin", "bit"),
    C("remark", "ntext"),
], ["roleid"])

table("tb_actionbutton", [
    C("right_id", "int", NN, desc="权限ID"),
    C("right_name", "nvarchar(50)", desc="权限名称"),
    C("img_url", "nvarchar(100)", desc="按钮图片"),
    C("img_url2", "nvarchar(100)"),
    C("group1", "int", desc="所属分组1"),
    C("group2", "int", desc="分组2"),
    C("group3", "int", desc="分组3"),
    C("group4", "int", desc="分组4"),
    C("default_allow", "bit", NN),
    C("right_sub", "bit", NN, desc="是否拥有子权限并显示"),
], ["right_id"])

table("tb_roleactionright", [
    C("roleid", "int", NN, desc="对应是否有权限的用户名"),
    C("rightid", "int", NN, desc="权限ID号"),
    C("allow", "bit", NN, desc="受否有权限"),
], ["roleid", "rightid"], pk_name="PK_tb_roleright", fks=[
    fk("tb_roleactionright", ["rightid"], "tb_actionbutton", ["right_id"], CASCADE),
    fk("tb_roleactionright", ["roleid"], "tb_userrole", ["roleid"], CASCADE),
])

table("tb_roleactionrightsub", [
    C("roleid", "int", NN),
    C("rightid", "int", NN),
    C("subrightid", "int", NN),
    C("allow", "bit", NN),
    C("capiton", "nvarchar(50)"),
], ["roleid", "rightid", "subrightid"], fks=[
    fk("tb_roleactionrightsub", ["roleid", "rightid"], "tb_roleactionright",
       ["roleid", "rightid"], CASCADE),
])

table("tb_rolearearight", [
    C("roleid", "int", NN),
    C("areaid", "nvarchar(100)", NN),
    C("allow", "bit", NN),
], ["roleid", "areaid"], fks=[
    fk("tb_rolearearight", ["areaid"], "tb_place", ["id"], CASCADE),
    fk("tb_rolearearight", ["roleid"], "tb_userrole", ["roleid"], CASCADE),
])

# --- captions, system, acquisition and reserved tables ---------------------

table("tb_VirtualFieldsName", [
    C("table_id", "int", NN),
    C("old_name", "nvarchar(50)", NN),
    C("new_name", "nvarchar(50)", NN),
    C("modi_able", "bit", NN),
    C("ordernum", "int", NN),
], ["table_id", "old_name"], pk_name="PK_tb_VirtualFiledsName")

table("tb_sys_ini", [
    C("ini_name", "nvarchar(50)", NN),
    C("ini_value", "nvarchar(200)"),
], ["ini_name"])

table("tb_column", [
    C("username", "nvarchar(50)", NN,
      desc="针对哪个用户名起作用，达到不同的用户显示效果不一样的效果"),
    C("table_id", "int", NN, desc="确定数据库中哪个表，每个表设定一个编号"),
    C("name", "nvarchar(50)", NN, desc="物理数据库中的字段名"),
    C("caption", "nvarchar(50)", desc="显示出来的标题"),
    C("value", "nvarchar(50)", desc="自动产生数据窗口列的字段属性DATATYPE"),
    C("visible", "bit", desc="当前列是否显示"),
    C("width", "int", desc="当前列的宽度"),
    C("ordernum", "int", desc="当前列的排序号"),
], ["name", "table_id", "username"])

table("tb_ad", [
    C("id", "int", NN, ident=True),
    C("ad_ctt", "nvarchar(max)"),
    C("ad_link", "nvarchar(max)"),
    C("ad_user", "nvarchar(50)"),
], ["id"])

table("tb_opac", [
    C("id", "int", NN, ident=True),
    C("s_caption", "nvarchar(400)", my="text"),
    C("s_details", "nvarchar(max)"),
    C("s_html", "nvarchar(max)"),
    C("b_pic", "varbinary(max)"),
    C("l_modi", "int"),
    C("l_type", "int", NN, desc="所属项目"),
    C("d_time", "datetime"),
    C("codetype", "int"),
    C("s_username", "nvarchar(50)"),
], ["id"], ansi_padding=True)

table("cg_dd", [
    C("dd_id", "int", NN, ident=True),
    C("dd_pc", "nvarchar(50)", NN),
    C("dd_date", "datetime"),
    C("dd_remark", "nvarchar(200)"),
], ["dd_id"], pk_name="PK_cg_dd_1")

table("cg_ddmx", [
    C("mx_id", "int", NN, ident=True),
    C("dd_id", "int", NN),
    C("bk_name", "nvarchar(100)"),
    C("bk_edit", "nvarchar(50)"),
    C("bk_vol", "nvarchar(50)"),
    C("bk_isbn", "nvarchar(50)"),
    C("bk_ean13", "nvarchar(50)"),
    C("bk_class", "nvarchar(50)"),
    C("bk_pric", "decimal(18, 2)"),
    C("mx_cnt", "int"),
    C("mx_yd", "int"),
    C("int_ttl", "int"),
    C("imp_pc", "nvarchar(50)"),
], ["mx_id"], indexes=[
    Index("index_isbn", ["bk_ean13", "bk_isbn"]),
], fks=[
    fk("cg_ddmx", ["dd_id"], "cg_dd", ["dd_id"], RESTRICT),
])

# --- attribute catalogue (SQL Server only) ---------------------------------


def _cols(spec):
    """'name type [NN], ...' -> columns."""
    out = []
    for part in spec.split(","):
        words = part.split()
        out.append(C(words[0], words[1], nn=len(words) > 2))
    return out


def _font(p):
    return ("%(p)s_fhgt smallint, %(p)s_fwgt smallint, %(p)s_fitl char(1), "
            "%(p)s_funl char(1), %(p)s_fchr smallint, %(p)s_fptc smallint, "
            "%(p)s_ffce char(18)" % {"p": p})


table("pbcattbl", _cols(
    "pbt_tnam char(129) NN, pbt_tid int, pbt_ownr char(129) NN, "
    + _font("pbd") + ", " + _font("pbh") + ", " + _font("pbl")
    + ", pbt_cmnt varchar(254)"),
    None, ansi_padding=True, mssql_only=True,
    indexes=[Index("pbcatt_x", ["pbt_tnam", "pbt_ownr"], unique=True)])

table("pbcatcol", _cols(
    "pbc_tnam char(129) NN, pbc_tid int, pbc_ownr char(129) NN, "
    "pbc_cnam char(129) NN, pbc_cid smallint, pbc_labl varchar(254), "
    "pbc_lpos smallint, pbc_hdr varchar(254), pbc_hpos smallint, "
    "pbc_jtfy smallint, pbc_mask varchar(31), pbc_case smallint, "
    "pbc_hght smallint, pbc_wdth smallint, pbc_ptrn varchar(31), "
    "pbc_bmap char(1), pbc_init varchar(254), pbc_cmnt varchar(254), "
    "pbc_edit varchar(31), pbc_tag varchar(254)"),
    None, ansi_padding=True, mssql_only=True,
    indexes=[Index("pbcatc_x", ["pbc_tnam", "pbc_ownr", "pbc_cnam"], unique=True)])

table("pbcatedt", _cols(
    "pbe_name varchar(30) NN, pbe_edit varchar(254), pbe_type smallint, "
    "pbe_cntr int, pbe_seqn smallint NN, pbe_flag int, pbe_work char(32)"),
    None, ansi_padding=True, mssql_only=True,
    indexes=[Index("pbcate_x", ["pbe_name", "pbe_seqn"], unique=True)])

table("pbcatfmt", _cols(
    "pbf_name varchar(30) NN, pbf_frmt varchar(254), pbf_type smallint, "
    "pbf_cntr int"),
    None, ansi_padding=True, mssql_only=True,
    indexes=[Index("pbcatf_x", ["pbf_name"], unique=True)])

table("pbcatvld", _cols(
    "pbv_name varchar(30) NN, pbv_vald varchar(254), pbv_type smallint, "
    "pbv_cntr int, pbv_msg varchar(254)"),
    None, ansi_padding=True, mssql_only=True,
    indexes=[Index("pbcatv_x", ["pbv_name"], unique=True)])


# --- view and procedures (SQL Server only) ---------------------------------

VIEW_NAME = "View_readerprintcard"
VIEW_SQL = (
    "CREATE VIEW [dbo].[View_readerprintcard] AS SELECT     tb_reader.rd_id AS readerid, "
    "tb_reader.rd_name AS readername, tb_reader.rd_sex AS readersex, tb_ReaderRole.rolename, "
    "tb_ReaderPhoto.rd_Photos AS readerphoto,   tb_reader.rd_corp, tb_reader.rd_occ, "
    "tb_reader.rd_adr, tb_reader.rd_idk, tb_reader.alias_name    FROM         tb_reader "
    "INNER JOIN  tb_ReaderRole ON tb_reader.rd_roleid = tb_ReaderRole.roleid LEFT OUTER JOIN"
    "    tb_ReaderPhoto ON tb_reader.rd_id = tb_ReaderPhoto.rd_id ")

# Paging procedure: page n holds the first @pageSize rows, in the chosen order,
# whose sort value lies strictly beyond the last sort value of the rows of the
# pages before it.  Numbers enter the text through STR() (ten characters,
# right-aligned), which supplies the blank after "top" in the later-page form.
PROC_PAGELIST = """CREATE PROCEDURE [dbo].[tb_pro_PageList]
    @tablename nvarchar(4000),
    @strGetFields nvarchar(4000) = '*',
    @PageIndex int = 1,
    @pageSize int = 20,
    @strWhere nvarchar(4000) = '',
    @strOrder nvarchar(100) = '',
    @intOrder bit = 1
AS
BEGIN
    SET NOCOUNT ON
    DECLARE @strSQL nvarchar(max)
    DECLARE @strBound nvarchar(max)
    DECLARE @strCompare nvarchar(max)
    DECLARE @strOrderBy nvarchar(400)
    DECLARE @strAlias nvarchar(100)
    DECLARE @strCond nvarchar(max)

    SET @strAlias = N'tempTable'
    IF CHARINDEX(N'.', @strOrder) > 0
        SET @strAlias = LEFT(@strOrder, CHARINDEX(N'.', @strOrder) - 1)

    SET @strCond = N''
    IF @strWhere <> N''
        SET @strCond = N' where ' + @strWhere

    IF @intOrder = 0
    BEGIN
        SET @strOrderBy = N' order by  ' + @strOrder + N' asc '
        SET @strBound = N'select max(' + @strOrder + N') from (select top '
            + STR((@PageIndex - 1) * @pageSize) + N' ' + @strOrder + N' from ' + @tablename
            + @strCond + N' ' + @strOrderBy + N') as ' + @strAlias + N' '
        SET @strCompare = N'>(' + @strBound + N')'
    END
    ELSE
    BEGIN
        SET @strOrderBy = N' order by  ' + @strOrder + N' desc '
        SET @strBound = N'select min(' + @strOrder + N') from (select top '
            + STR((@PageIndex - 1) * @pageSize) + N' ' + @strOrder + N' from ' + @tablename
            + @strCond + N' ' + @strOrderBy + N') as ' + @strAlias + N' '
        SET @strCompare = N'<(' + @strBound + N')'
    END

    IF @PageIndex = 1
        SET @strSQL = N'select top ' + STR(@pageSize) + N' ' + @strGetFields + N' from '
            + @tablename + @strCond + N' ' + @strOrderBy
    ELSE IF @strWhere = N''
        SET @strSQL = N'select top' + STR(@pageSize) + N' ' + @strGetFields + N' from '
            + @tablename + N' where (' + @strOrder + N' ' + @strCompare + N') ' + @strOrderBy
    ELSE
        SET @strSQL = N'select top ' + STR(@pageSize) + N' ' + @strGetFields + N' from '
            + @tablename + N' where (' + @strOrder + N' ' + @strCompare + N') and ('
            + @strWhere + N') ' + @strOrderBy

    EXEC (@strSQL)
END
"""

PROC_PAGECOUNTALL = """CREATE PROCEDURE [dbo].[tb_pro_PageCountAll]
    @tablename nvarchar(4000),
    @strWhere nvarchar(4000) = ''
AS
BEGIN
    SET NOCOUNT ON
    DECLARE @strSQL nvarchar(max)
    SET @strSQL = N'select count(*) from  ' + @tablename
    IF @strWhere <> N''
        SET @strSQL = @strSQL + N' where ' + @strWhere
    EXEC (@strSQL)
END
"""

PROCEDURES = [("tb_pro_PageList", PROC_PAGELIST),
              ("tb_pro_PageCountAll", PROC_PAGECOUNTALL)]
