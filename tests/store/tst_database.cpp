#include "StoreFixture.h"
#include "store/OperationError.h"
#include "store/OwnerStatements.h"
#include "store/Schema.h"
#include "store/SqlText.h"
#include "store/TvexDeviceInfo.h"
#include "store/TvexTerminalInfo.h"
#include "support/Files.h"

#include <QFile>
#include <QSqlDatabase>
#include <stdexcept>

namespace {

// Makes an SQLite file at path with the given statements, on a connection of its own.
void makeDatabase(const QString& path, const QStringList& statements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString& s : statements)
            QVERIFY2(q.exec(s), qPrintable(q.lastError().text() + QLatin1Char(' ') + s));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
}

// The schema as the engine reports it, one line per object, blanks collapsed.
// All values of an expression over a table, joined in the order of idx.
QString joined(const QString& expr)
{
    return onServer() ? QStringLiteral("string_agg(%1, ',' order by idx)").arg(expr)
                      : QStringLiteral("group_concat(%1)").arg(expr);
}

QStringList schemaDump()
{
    QStringList out;
    QSqlQuery q(dm->database());
    if (!q.exec(QStringLiteral("select type, name, tbl_name, sql from sqlite_master "
                               "where name not like 'sqlite_%' order by type, name")))
        return {q.lastError().text()};
    while (q.next()) {
        out << QStringLiteral("%1 %2 on %3: %4")
                   .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toString().simplified());
    }
    return out;
}

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void opensOnFirstUseWithTheSchema();
    void oldFileWithTheTablesGainsTheIndexes();
    void versionOneFileUpgradesInPlace();
    void foreignFileIsNeverUsed_data();
    void foreignFileIsNeverUsed();
    void executeSqlReportsTheStatement();
    void changesAreAllOrNothing();
    void datesThatDoNotParseAreRefused();
    void fieldConversions_data();
    void fieldConversions();
    void unboundParametersAreRefused_data();
    void unboundParametersAreRefused();
    void sqlTextHelpers();
    void guardedShowsEachErrorOnce();
    void choosingTheDatabase_data();
    void choosingTheDatabase();
    void settingsFileNamesTheServer();
    void unreachableServerIsReportedOnce();
    void serverDatabaseIsJudged_data();
    void serverDatabaseIsJudged();
    void lostServerConnectionIsMadeAnew();

private:
    void checkKeysAndMarks();

private:
    StoreFixture f;
};

void TestDatabase::opensOnFirstUseWithTheSchema()
{
    if (onServer()) {
        QVERIFY(!dm->IsOpen());
        QCOMPARE(FindUserByCardID(*dm, QStringLiteral("0000000001")), -1);
        QCOMPARE(column(QStringLiteral("select max(version) from SchemaInfo")), QVariantList{SchemaVersion});
        // The same indexes as on the file, under the same names.
        QCOMPARE(
            column(QStringLiteral("select indexname from pg_indexes where schemaname = current_schema() "
                                  "and indexname not like '%pkey' order by indexname")),
            (QVariantList{QStringLiteral("buildinfo_place"), QStringLiteral("operationlog_action"),
                          QStringLiteral("operationlog_cardid"), QStringLiteral("operationlog_computer"),
                          QStringLiteral("operationlog_logtime"), QStringLiteral("operationlog_ownername"),
                          QStringLiteral("operationlog_systemuser"),
                          QStringLiteral("terminalinfo_terminalid"), QStringLiteral("userinfo_cardid"),
                          QStringLiteral("userinfo_cardno"), QStringLiteral("userinfo_marked"),
                          QStringLiteral("userinfo_place"), QStringLiteral("userinfo_username")}));
        // Texts compare without regard to the case of ASCII letters, and of those only.
        QCOMPARE(column(QStringLiteral("select count(*) from (values ('Ab'::citext collate \"C\")) as t(x) "
                                       "where x = 'aB'")),
                 QVariantList{1});
        QCOMPARE(column(QStringLiteral("select count(*) from (values ('Ä'::citext collate \"C\")) as t(x) "
                                       "where x = 'ä'")),
                 QVariantList{0});
        checkKeysAndMarks();
        return;
    }
    const QString path = f.folder() + QStringLiteral("/QDR_DB.GRes");
    QCOMPARE(Tdm::DatabasePath(), path);
    QVERIFY(!dm->IsOpen());
    QVERIFY(!QFile::exists(path)); // nothing happens before the first use

    QCOMPARE(FindUserByCardID(*dm, QStringLiteral("0000000001")), -1);
    QVERIFY(dm->IsOpen());
    QVERIFY(QFile::exists(path));

    QFile expected(QStringLiteral(ICCARD_SOURCE_DIR "/tests/store/schema.expected"));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    const QStringList want =
        QString::fromUtf8(expected.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(schemaDump(), want);
    QCOMPARE(column(QStringLiteral("PRAGMA user_version")), QVariantList{SchemaVersion});
    // Every committed statement survives a power cut, and between two changes the file alone
    // holds everything (no write-ahead log beside it).
    QCOMPARE(column(QStringLiteral("PRAGMA journal_mode")), QVariantList{QStringLiteral("delete")});
    QCOMPARE(column(QStringLiteral("PRAGMA synchronous")), QVariantList{2});
    QVERIFY(f.dialogs.shown.isEmpty());
    checkKeysAndMarks();
}

void TestDatabase::checkKeysAndMarks()
{
    // idx is never reused: not after deleting the newest row, not after emptying the table.
    for (int i = 0; i < 3; ++i)
        QVERIFY(dm->ExecuteSQL(QStringLiteral("insert into BuildInfo (DongHao, DanYuan) values (1, 1)")));
    QVERIFY(dm->ExecuteSQL(QStringLiteral("delete from BuildInfo where idx = 3")));
    QVERIFY(dm->ExecuteSQL(QStringLiteral("insert into BuildInfo (DongHao, DanYuan) values (1, 2)")));
    QVERIFY(dm->ExecuteSQL(QStringLiteral("delete from BuildInfo")));
    QVERIFY(dm->ExecuteSQL(QStringLiteral("insert into BuildInfo (DongHao, DanYuan) values (1, 3)")));
    QCOMPARE(column(QStringLiteral("select idx from BuildInfo")), QVariantList{5});
    // A new row is never marked.
    QCOMPARE(column(QStringLiteral("select cast(selFlag as integer) from BuildInfo")), QVariantList{0});
}

void TestDatabase::oldFileWithTheTablesGainsTheIndexes()
{
    SKIP_ON_SERVER();
    // A file that has the three tables but no schema version (made before versions were kept).
    makeDatabase(
        Tdm::DatabasePath(),
        {QStringLiteral("create table UserInfo (idx integer primary key, CardID text, CardNo text, "
                        "UserName text, BuildName text, DongHao int, DanYuan int, UserType text, "
                        "FangHao text, Sex text, Expdate text, BlackCard int, phone text, Remark text, "
                        "IsSelect int, VaildTerminal blob, IsUseExpDate int, ExtName text, chLoss text, "
                        "chUseExpdate text, selFlag int, imgPhoto blob)"),
         QStringLiteral("create table TerminalInfo (idx integer primary key, TerminalID int, "
                        "TerminalName text, Remark text, selFlag int)"),
         QStringLiteral("create table BuildInfo (idx integer primary key, DongHao int, DanYuan int, "
                        "DanYuanName text, selFlag int)"),
         QStringLiteral("insert into BuildInfo (DongHao, DanYuan, DanYuanName) values (7, 1, 'old')")});
    DataSet units(*dm, QStringLiteral("units"));
    units.Open(QStringLiteral("select * from BuildInfo"));
    QCOMPARE(dm->FieldAsText(units, QStringLiteral("DanYuanName")), QStringLiteral("old"));
    QCOMPARE(column(QStringLiteral("PRAGMA user_version")), QVariantList{SchemaVersion});
    QCOMPARE(
        column(QStringLiteral("select count(*) from sqlite_master where type = 'index' and name in "
                              "('UserInfo_CardNo', 'UserInfo_CardID', 'UserInfo_Place', 'BuildInfo_Place', "
                              "'TerminalInfo_TerminalID')")),
        QVariantList{5});
    QVERIFY(f.dialogs.shown.isEmpty());
}

void TestDatabase::versionOneFileUpgradesInPlace()
{
    SKIP_ON_SERVER();
    // A file as the first version of the program left it: text compared letter case and all.
    {
        QStringList statements = SchemaStatements(1);
        statements
            << QStringLiteral("PRAGMA user_version = 1")
            << QStringLiteral(
                   "insert into UserInfo (CardNo, UserName, CardID, DongHao, DanYuan, FangHao, "
                   "selFlag, Expdate) values ('a1', 'Li Lei', '0000000007', 3, 1, 'b101', 1, '2026-12-31')")
            << QStringLiteral("insert into UserInfo (CardNo, UserName) values ('x', 'newest')")
            << QStringLiteral("delete from UserInfo where CardNo = 'x'")
            << QStringLiteral("insert into TerminalInfo (TerminalID, TerminalName) values (5, 'Gate')")
            << QStringLiteral("insert into BuildInfo (DongHao, DanYuan, DanYuanName) values (3, 1, 'East')");
        makeDatabase(Tdm::DatabasePath(), statements);
    }

    TuserInfoRec r;
    QCOMPARE(LoadUserInfoByCardNo(*dm, QStringLiteral("A1"), r), 1);
    QCOMPARE(column(QStringLiteral("PRAGMA user_version")), QVariantList{SchemaVersion});
    QCOMPARE(r.UserName, QStringLiteral("Li Lei"));
    QCOMPARE(r.FangHao, QStringLiteral("b101"));
    QVERIFY(CardNoExists(*dm, QStringLiteral("A1")));
    QCOMPARE(LoadUserInfoByName(*dm, QStringLiteral("LI LEI"), r), 1);
    QCOMPARE(column(QStringLiteral("select idx || selFlag from UserInfo")),
             QVariantList{QStringLiteral("11")});
    QCOMPARE(column(QStringLiteral("select count(*) from TerminalInfo where TerminalName = 'gate'")),
             QVariantList{1});
    QCOMPARE(column(QStringLiteral("select count(*) from BuildInfo where DanYuanName = 'EAST'")),
             QVariantList{1});
    // The key of the deleted newest row is not given again, and the indexes are in place.
    TuserInfoRec added = r;
    added.CardNo = QStringLiteral("B2");
    QVERIFY(InsertUserInfo(*dm, added));
    QCOMPARE(FindUserIdx(*dm, added), 3);
    QCOMPARE(
        column(QStringLiteral("select count(*) from sqlite_master where type = 'index' and name like '%_%'")),
        QVariantList{15});
    QCOMPARE(column(QStringLiteral("PRAGMA integrity_check")), QVariantList{QStringLiteral("ok")});
    QVERIFY(f.dialogs.shown.isEmpty());
}

void TestDatabase::foreignFileIsNeverUsed_data()
{
    QTest::addColumn<QStringList>("statements"); // makes an SQLite file when not empty
    QTest::addColumn<QByteArray>("bytes");       // otherwise the file's bytes
    QTest::addColumn<QString>("reason");

    QTest::newRow("text file") << QStringList() << QByteArray("Provider=Microsoft.Jet.OLEDB.4.0\r\n")
                               << QStringLiteral("不是 SQLite 数据库");
    QByteArray jet(4096, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    QTest::newRow("other engine's file") << QStringList() << jet << QStringLiteral("不是 SQLite 数据库");
    QByteArray scrambled(8192, '\x5A');
    scrambled.replace(0, 16, QByteArray("SQLite format 3\0", 16));
    QTest::newRow("damaged database") << QStringList() << scrambled << QStringLiteral("已损坏或不完整");
    QTest::newRow("another program's database")
        << QStringList{QStringLiteral("create table Notes (id integer primary key, body text)"),
                       QStringLiteral("insert into Notes (body) values ('keep me')")}
        << QByteArray() << QStringLiteral("其他程序的数据库，不是本系统的数据库（缺少数据表 UserInfo）");
    QTest::newRow("table without a column")
        << QStringList{QStringLiteral("create table UserInfo (idx integer primary key, CardID text)"),
                       QStringLiteral("create table TerminalInfo (idx integer primary key)"),
                       QStringLiteral("create table BuildInfo (idx integer primary key)")}
        << QByteArray() << QStringLiteral("数据表 UserInfo 缺少列 CardNo");
    QTest::newRow("newer schema") << QStringList{QStringLiteral("create table x (a)"),
                                                 QStringLiteral("PRAGMA user_version = 99")}
                                  << QByteArray() << QStringLiteral("数据库版本 99");
}

void TestDatabase::foreignFileIsNeverUsed()
{
    SKIP_ON_SERVER();
    QFETCH(QStringList, statements);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString path = Tdm::DatabasePath();
    if (statements.isEmpty())
        WriteFile(path, bytes);
    else
        makeDatabase(path, statements);
    const QByteArray before = ReadFile(path);

    // First use: one clear message naming the file; the operation ends with an error that has
    // already been shown.
    try {
        LoadUserInfoByIdx(*dm, 0, *std::make_unique<TuserInfoRec>());
        QFAIL("the load went through");
    } catch (const OperationError& e) {
        QVERIFY(e.shown());
    }
    QCOMPARE(f.dialogs.shown.size(), 1);
    const QString text = f.dialogs.shown.first().text;
    QCOMPARE(f.dialogs.shown.first().icon, MsgIcon::Error);
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));

    // Later uses fail on their own, and the program goes on.
    f.dialogs.clear();
    QVERIFY(!Guarded([] { CardNoExists(*dm, QStringLiteral("1")); }));
    QCOMPARE(f.dialogs.texts(), QStringList{text});
    f.dialogs.clear();
    QVERIFY(!dm->ExecuteSQL(QStringLiteral("delete from UserInfo")));
    QCOMPARE(f.dialogs.texts(), QStringList{QStringLiteral("执行错误：delete from UserInfo")});
    QVERIFY(!dm->IsOpen());

    // Never written, never repaired.
    QCOMPARE(ReadFile(path), before);
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
}

void TestDatabase::executeSqlReportsTheStatement()
{
    QVERIFY(dm->ExecuteSQL(
        QStringLiteral("insert into TerminalInfo (TerminalID, TerminalName) values (1, 'Gate')")));
    refuse(QStringLiteral("no_update"), QStringLiteral("before update"), QStringLiteral("TerminalInfo"),
           QString(), QStringLiteral("no"));
    f.dialogs.clear();

    const QString sql = QStringLiteral("update TerminalInfo set TerminalName = 'X'");
    QVERIFY(!dm->ExecuteSQL(sql));
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(f.dialogs.shown.first().icon, MsgIcon::Error);
    QCOMPARE(f.dialogs.shown.first().buttons, MsgButtons::Abort);
    QCOMPARE(f.dialogs.shown.first().text, QStringLiteral("执行错误：") + sql);
    QCOMPARE(column(QStringLiteral("select TerminalName from TerminalInfo")),
             QVariantList{QStringLiteral("Gate")});

    // Where the statement was written with its values, the operator reads them.
    QVERIFY(dm->ExecuteSQL(QStringLiteral("insert into UserInfo (idx, CardNo) values (7, 'x')")));
    refuse(QStringLiteral("no_card"), QStringLiteral("before update"), QStringLiteral("UserInfo"), QString(),
           QStringLiteral("no"));
    f.dialogs.clear();
    QVERIFY(!SetUserCardID(*dm, 7, QStringLiteral("0001234567")));
    QCOMPARE(f.dialogs.texts(),
             QStringList{QStringLiteral("执行错误：update UserInfo set CardID='0001234567' where idx=7")});
    dropRefusal(QStringLiteral("no_update"), QStringLiteral("TerminalInfo"));
    refuse(QStringLiteral("no_name"), QStringLiteral("before update"), QStringLiteral("TerminalInfo"),
           QString(), QStringLiteral("no"));
    f.dialogs.clear();
    QVERIFY(!dm->ExecuteSQL(
        QStringLiteral("update TerminalInfo set TerminalName = :n, selFlag = :f where idx = :i"),
        {{QStringLiteral("n"), QStringLiteral("O'Brien")},
         {QStringLiteral("f"), true},
         {QStringLiteral("i"), 1}}));
    QCOMPARE(
        f.dialogs.texts(),
        QStringList{QStringLiteral(
            "执行错误：update TerminalInfo set TerminalName = 'O''Brien', selFlag = true where idx = 1")});

    // One statement at a time: a second one after a semicolon makes the whole text fail.
    f.dialogs.clear();
    QVERIFY(!dm->ExecuteSQL(QStringLiteral("delete from BuildInfo; delete from TerminalInfo")));
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(countRows(QStringLiteral("TerminalInfo")), 1);
}

void TestDatabase::changesAreAllOrNothing()
{
    TuserInfoRec first;
    first.CardNo = QStringLiteral("a1");
    first.UserName = QStringLiteral("甲");
    QVERIFY(InsertUserInfo(*dm, first));
    const int a = FindUserIdx(*dm, first);
    QVERIFY(SetUserCardID(*dm, a, QStringLiteral("0000000001")));
    TuserInfoRec second = first;
    second.CardNo = QStringLiteral("b2");
    QVERIFY(InsertUserInfo(*dm, second));
    const int b = FindUserIdx(*dm, second);
    TTerminalRec gate{0, QStringLiteral("5"), QStringLiteral("Gate"), QString()};
    AddTerminal(gate);
    TvexTerminalInfo::AddBuildUnit(QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("East"));
    const QString everything =
        QStringLiteral("select %1 from UserInfo union all select %2 from TerminalInfo "
                       "union all select %3 from BuildInfo")
            .arg(joined(QStringLiteral("UserName || CardNo || CardID || idx")),
                 joined(QStringLiteral("TerminalName || idx")), joined(QStringLiteral("DanYuanName || idx")));
    const QVariantList before = column(everything);

    // Every insert now fails: each change fails at its second statement, after its first
    // statement (a delete or a clear) has run, and leaves nothing behind.
    for (const char* table : {"UserInfo", "TerminalInfo", "BuildInfo"})
        refuse(QStringLiteral("no_insert_%1").arg(QLatin1String(table)), QStringLiteral("before insert"),
               QLatin1String(table), QString(), QStringLiteral("full"));
    refuse(QStringLiteral("no_new_card"), QStringLiteral("before update of CardID"),
           QStringLiteral("UserInfo"), QStringLiteral("new.CardID <> ''"), QStringLiteral("full"));
    f.dialogs.clear();

    TuserInfoRec replacement = first;
    replacement.CardNo = QStringLiteral("A1"); // the same card number, as the operator types it
    replacement.UserName = QStringLiteral("乙");
    QVERIFY(!AddUserInfo(*dm, replacement));
    QCOMPARE(f.dialogs.shown.size(), 1);
    QVERIFY(f.dialogs.texts().first().startsWith(QStringLiteral("执行错误：insert into UserInfo")));
    f.dialogs.clear();
    QVERIFY(!RegisterCardID(*dm, b, QStringLiteral("0000000001")));
    QCOMPARE(
        f.dialogs.texts(),
        QStringList{QStringLiteral("执行错误：update UserInfo set CardID='0000000001' where idx=%1").arg(b)});
    f.dialogs.clear();
    QVERIFY_THROWS_EXCEPTION(OperationError, ReplaceTerminal(gate));
    QVERIFY_THROWS_EXCEPTION(
        OperationError,
        TvexTerminalInfo::ReplaceBuildUnit(QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("West")));
    QVERIFY(!ImportUserInfo(*dm, replacement));
    QCOMPARE(f.dialogs.shown.size(), 1);
    QVERIFY(!dm->InTransaction());
    QCOMPARE(column(everything), before);

    // A change whose first statement fails does not run the rest.
    refuse(QStringLiteral("no_delete"), QStringLiteral("before delete"), QStringLiteral("UserInfo"),
           QString(), QStringLiteral("kept"));
    dropRefusal(QStringLiteral("no_insert_UserInfo"), QStringLiteral("UserInfo"));
    f.dialogs.clear();
    QVERIFY(!AddUserInfo(*dm, replacement));
    QCOMPARE(f.dialogs.texts(),
             QStringList{QStringLiteral("执行错误：delete from UserInfo where idx = %1").arg(a)});
    QCOMPARE(countRows(QStringLiteral("UserInfo")), 2);

    // Without the triggers each change goes through; the owner takes the place of the one with
    // the same card number, and in a batch a failed line is undone alone.
    for (const char* name : {"no_delete", "no_new_card"})
        dropRefusal(QLatin1String(name), QStringLiteral("UserInfo"));
    dropRefusal(QStringLiteral("no_insert_TerminalInfo"), QStringLiteral("TerminalInfo"));
    dropRefusal(QStringLiteral("no_insert_BuildInfo"), QStringLiteral("BuildInfo"));
    f.dialogs.clear();
    QVERIFY(AddUserInfo(*dm, replacement));
    QCOMPARE(column(QStringLiteral("select idx || UserName from UserInfo order by idx")),
             (QVariantList{QString::number(b) + QStringLiteral("甲"),
                           QString::number(replacement.idx) + QStringLiteral("乙")}));
    QVERIFY(replacement.idx > a);
    QVERIFY(ReplaceTerminal(gate));
    QVERIFY(
        TvexTerminalInfo::ReplaceBuildUnit(QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("West")));
    QCOMPARE(column(QStringLiteral("select DanYuanName from BuildInfo")),
             QVariantList{QStringLiteral("West")});
    QCOMPARE(countRows(QStringLiteral("TerminalInfo")), 1);

    refuse(QStringLiteral("bad_line"), QStringLiteral("before insert"), QStringLiteral("UserInfo"),
           QStringLiteral("new.UserName = 'bad'"), QStringLiteral("bad"));
    QVERIFY(dm->BeginBatch());
    TuserInfoRec line = replacement;
    line.UserName = QStringLiteral("bad"); // replaces the owner A1 in building 0, unit 0 ... and fails
    QVERIFY(!ImportUserInfo(*dm, line));
    line.CardNo = QStringLiteral("B2");
    line.UserName = QStringLiteral("丙");
    QVERIFY(ImportUserInfo(*dm, line));
    QVERIFY(dm->CommitBatch());
    QCOMPARE(column(QStringLiteral("select UserName || CardNo from UserInfo order by idx")),
             (QVariantList{QStringLiteral("乙A1"), QStringLiteral("丙B2")})); // B2 replaced b2
    QCOMPARE(f.dialogs.shown.size(), 1);
}

void TestDatabase::datesThatDoNotParseAreRefused()
{
    QCOMPARE(DateFromText(QStringLiteral("2027/1/5")), QDate(2027, 1, 5));
    QCOMPARE(DateFromText(QStringLiteral(" 2027-12-31 ")), QDate(2027, 12, 31));
    for (const char* bad : {"", "2027/02/30", "31/12/2027", "2027/13/01", "tomorrow", "2027/1/5x"})
        QVERIFY_THROWS_EXCEPTION(OperationError, DateFromText(QString::fromLatin1(bad)));

    // A date that is not one is never stored as a stand-in day.
    TuserInfoRec r;
    r.CardNo = QStringLiteral("1");
    r.ExpDate = QDate::fromString(QStringLiteral("2027/02/30"), QStringLiteral("yyyy/MM/dd"));
    QVERIFY_THROWS_EXCEPTION(OperationError, InsertUserInfo(*dm, r));
    QCOMPARE(countRows(QStringLiteral("UserInfo")), 0);
}

void TestDatabase::fieldConversions_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number"); // -999: FieldAsInt raises a conversion error
    QTest::addColumn<bool>("flag");

    QTest::newRow("null") << "NULL"
                          << "" << 0 << false;
    QTest::newRow("integer") << "12"
                             << "12" << 12 << true;
    QTest::newRow("zero") << "0"
                          << "0" << 0 << false;
    QTest::newRow("negative") << "-5"
                              << "-5" << -5 << true;
    QTest::newRow("number text with blanks") << "' 7 '"
                                             << " 7 " << 7 << true;
    QTest::newRow("empty text") << "''"
                                << "" << 0 << false;
    QTest::newRow("padded card serial") << "'0000012345'"
                                        << "0000012345" << 12345 << true;
    QTest::newRow("letters") << "'abc'"
                             << "abc" << -999 << false;
    QTest::newRow("whole real") << "3.0"
                                << "3" << 3 << true;
    QTest::newRow("fraction") << "2.5"
                              << "2.5" << -999 << true;
    QTest::newRow("beyond 32 bits") << "4294967296"
                                    << "4294967296" << -999 << true;
    QTest::newRow("true text") << "'True'"
                               << "True" << -999 << true;
}

void TestDatabase::fieldConversions()
{
    SKIP_ON_SERVER(); // the file's values carry no type of their column
    QFETCH(QString, expr);
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(bool, flag);
    DataSet ds(*dm, QStringLiteral("value"));
    ds.Open(QStringLiteral("select %1 as v").arg(expr));
    QCOMPARE(dm->FieldAsText(ds, QStringLiteral("V")), text); // column names ignore case
    QCOMPARE(dm->FieldAsBool(ds, QStringLiteral("v")), flag);
    if (number == -999)
        QVERIFY_THROWS_EXCEPTION(OperationError, dm->FieldAsInt(ds, QStringLiteral("v")));
    else
        QCOMPARE(dm->FieldAsInt(ds, QStringLiteral("v")), number);
    QVERIFY_THROWS_EXCEPTION(OperationError, dm->FieldAsText(ds, QStringLiteral("nothing")));
}

void TestDatabase::unboundParametersAreRefused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<SqlParams>("params");

    // The same parameter spelled two ways: SQL binds names exactly.
    QTest::newRow("name differs in case")
        << "delete from BuildInfo where Donghao=:Donghao and DanYuan = :DanYuan"
        << SqlParams{{QStringLiteral("DongHao"), 1}, {QStringLiteral("DanYuan"), 1}};
    QTest::newRow("positional mark") << "delete from BuildInfo where DongHao = ?"
                                     << SqlParams{{QStringLiteral("DongHao"), 1}};
    QTest::newRow("at-sign name") << "delete from BuildInfo where DongHao = @DongHao"
                                  << SqlParams{{QStringLiteral("DongHao"), 1}};
    QTest::newRow("value no parameter takes")
        << "delete from BuildInfo where DongHao = :DongHao"
        << SqlParams{{QStringLiteral("DongHao"), 1}, {QStringLiteral("DanYuan"), 1}};
}

void TestDatabase::unboundParametersAreRefused()
{
    QFETCH(QString, sql);
    QFETCH(SqlParams, params);
    QVERIFY(dm->ExecuteSQL(QStringLiteral("insert into BuildInfo (DongHao, DanYuan) values (1, 1)")));
    QVERIFY(dm->ExecuteSQL(QStringLiteral("insert into BuildInfo (DongHao, DanYuan) values (2, 1)")));
    f.dialogs.clear();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SQL statement refused")));
    QVERIFY(!dm->ExecuteSQL(sql, params));
    QCOMPARE(f.dialogs.texts(), QStringList{QStringLiteral("执行错误：") + StatementWithValues(sql, params)});
    QCOMPARE(countRows(QStringLiteral("BuildInfo")), 2);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SQL statement refused")));
    DataSet ds(*dm, QStringLiteral("refused"));
    QVERIFY_THROWS_EXCEPTION(OperationError, ds.Open(sql, params));
    QVERIFY(!ds.Active());
}

void TestDatabase::sqlTextHelpers()
{
    QCOMPARE(SqlQuote(QStringLiteral("O'Brien")), QStringLiteral("'O''Brien'"));
    QCOMPARE(SqlQuote(QString()), QStringLiteral("''"));
    QCOMPARE(SqlInteger(QStringLiteral(" 03 ")), QStringLiteral("3"));
    QCOMPARE(SqlInteger(QStringLiteral("-2147483648")), QStringLiteral("-2147483648"));
    for (const char* bad : {"", " ", "1 or 1=1", "1;", "2147483648", "0x10", "1.5", "+", "１"})
        QVERIFY2(!ParseInt32(QString::fromUtf8(bad)), bad);
    QVERIFY_THROWS_EXCEPTION(OperationError, SqlInteger(QStringLiteral("3 or 1=1")));

    // Marks inside quoted texts, quoted names and comments are not parameters.
    QCOMPARE(
        StatementParameters(QStringLiteral(
            "select ':a', \":b\", [:c] from t where x = :x -- :d\n and y=:y /* :e */ and z = :x and w = ?")),
        (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("?")}));
    QCOMPARE(StatementParameters(QStringLiteral("select 'it''s :no' where a=:yes")),
             QStringList{QStringLiteral("yes")});
    QVERIFY(ParameterMismatch(QStringLiteral("x=:a and y=:a"), {{QStringLiteral("a"), 1}}).isEmpty());

    // A script splits at the semicolons that end its statements, not at those in texts, comments
    // or trigger bodies; comments are left out, also where a literal holds "--".
    QCOMPARE(SplitStatements(QStringLiteral("-- heading; with a semicolon\n"
                                            "insert into t values ('a;b', '--not a comment'); /* x; */\n"
                                            "create trigger tr after insert on t begin\n"
                                            "  update t set a = case when 1 then 'x;' else 'y' end;\n"
                                            "  delete from u;\n"
                                            "end;\n"
                                            "select \"semi;colon\";;  ")),
             (QStringList{QStringLiteral("insert into t values ('a;b', '--not a comment')"),
                          QStringLiteral("create trigger tr after insert on t begin\n"
                                         "  update t set a = case when 1 then 'x;' else 'y' end;\n"
                                         "  delete from u;\n"
                                         "end"),
                          QStringLiteral("select \"semi;colon\"")}));

    // Counting leaves out a closing order, and only that.
    QCOMPARE(CountStatement(QStringLiteral("select * from t where a=1 ORDER  BY b desc")),
             QStringLiteral("select count(*) from (select * from t where a=1 ) as counted"));
    for (const char* kept :
         {"select * from t order by b limit 5", "select * from t where n = 'x order by y'",
          "select * from (select * from t order by a) where 1=1", "select * from t order by :p"})
        QCOMPARE(CountStatement(QString::fromLatin1(kept)),
                 QStringLiteral("select count(*) from (%1) as counted").arg(kept));
}

void TestDatabase::guardedShowsEachErrorOnce()
{
    QVERIFY(Guarded([] {}));
    QVERIFY(!Guarded([] { throw OperationError(QStringLiteral("出错了")); }));
    QVERIFY(!Guarded([] { throw OperationError(QStringLiteral("shown before"), true); }));
    QVERIFY(!Guarded([] { throw std::runtime_error("plain"); }));
    QCOMPARE(f.dialogs.texts(), (QStringList{QStringLiteral("出错了"), QStringLiteral("plain")}));
    QCOMPARE(f.dialogs.shown.first().icon, MsgIcon::Error);
}

void TestDatabase::choosingTheDatabase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("described"); // empty: refused

    QTest::newRow("url") << "postgresql://office@192.168.1.20:5433/iccard"
                         << "PostgreSQL office@192.168.1.20:5433/iccard";
    QTest::newRow("short scheme, default port") << "postgres://db.example/iccard"
                                                << "PostgreSQL db.example:5432/iccard";
    QTest::newRow("key=value") << "host=/run/pg port=6000 dbname=小区 user=gate"
                               << "PostgreSQL gate@/run/pg:6000/小区";
    QTest::newRow("password in the url") << "postgresql://office:secret@server/iccard"
                                         << "";
    QTest::newRow("password as a key") << "host=server dbname=iccard password=secret"
                                       << "";
    QTest::newRow("no database name") << "postgresql://office@server"
                                      << "";
    QTest::newRow("not libpq's") << "host=server dbname=iccard colour=blue"
                                 << "";
}

void TestDatabase::choosingTheDatabase()
{
    QFETCH(QString, text);
    QFETCH(QString, described);
    if (described.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(OperationError, ParseDatabaseUrl(text));
        return;
    }
    const DatabaseTarget target = ParseDatabaseUrl(text);
    QVERIFY(target.IsServer());
    QCOMPARE(target.Describe(), described);
    QCOMPARE(ParseDatabaseUrl(target.Url()), target); // the URL names the same database

    // Anything else names a file.
    const DatabaseTarget file = ParseDatabaseUrl(QStringLiteral("other.GRes"));
    QVERIFY(!file.IsServer());
    QCOMPARE(file.FilePath(), QDir::current().absoluteFilePath(QStringLiteral("other.GRes")));
}

void TestDatabase::settingsFileNamesTheServer()
{
    // No file: the program folder's database file.
    QCOMPARE(ConfiguredDatabase(), DatabaseTarget());
    QCOMPARE(ConfiguredDatabase().FilePath(), Tdm::DatabasePath());

    WriteFile(DatabaseSettingsPath(), "[PostgreSQL]\nhost=10.0.0.5\nport=5433\ndbname=iccard\nuser=office\n");
    QCOMPARE(ConfiguredDatabase().Describe(), QStringLiteral("PostgreSQL office@10.0.0.5:5433/iccard"));
    // --database wins over the file.
    SetDatabaseOverride(QStringLiteral("postgresql://gate@other/iccard2"));
    QCOMPARE(ConfiguredDatabase().Describe(), QStringLiteral("PostgreSQL gate@other:5432/iccard2"));
    SetDatabaseOverride(QString());

    // A password in the file is refused, and the data module reports it at the first use.
    WriteFile(DatabaseSettingsPath(),
              "[PostgreSQL]\nhost=10.0.0.5\ndbname=iccard\nuser=office\npassword=secret\n");
    QVERIFY_THROWS_EXCEPTION(OperationError, ConfiguredDatabase());
    Tdm module;
    QVERIFY_THROWS_EXCEPTION(OperationError, module.database());
    QCOMPARE(f.dialogs.shown.size(), 1);
    QVERIFY(f.dialogs.texts().first().contains(QStringLiteral("~/.pgpass")));
    QVERIFY(!f.dialogs.texts().first().contains(QStringLiteral("secret")));
}

void TestDatabase::unreachableServerIsReportedOnce()
{
    DatabaseTarget nowhere;
    nowhere.engine = DatabaseEngine::PostgreSQL;
    // A socket folder where no server listens; on Windows, which has no such sockets, a port.
    const bool socketFolders = QSysInfo::kernelType() != QLatin1String("winnt");
    nowhere.host = socketFolders ? f.folder() : QStringLiteral("127.0.0.1");
    nowhere.port = 6999;
    nowhere.dbname = QStringLiteral("iccard");
    nowhere.user = QStringLiteral("office");
    Tdm module(nowhere);
    // The operator reads the server and the reason once; every use fails, and the program goes on.
    QVERIFY_THROWS_EXCEPTION(OperationError, module.database());
    QVERIFY_THROWS_EXCEPTION(OperationError, module.database());
    QCOMPARE(f.dialogs.shown.size(), 1);
    const QString text = f.dialogs.texts().first();
    QVERIFY2(
        text.startsWith(
            QStringLiteral("数据库服务器不能使用：PostgreSQL office@%1:6999/iccard\n").arg(nowhere.host)) &&
            text.contains(socketFolders ? QStringLiteral("No such file or directory")
                                        : QStringLiteral("Connection refused")),
        qPrintable(text));
    QCOMPARE(f.dialogs.shown.first().icon, MsgIcon::Error);
    QVERIFY(!module.IsOpen());
}

void TestDatabase::serverDatabaseIsJudged_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("reason");

    QTest::newRow("another program's tables")
        << QStringList{QStringLiteral("create table UserInfo (id integer)")} << QStringLiteral("缺少");
    QTest::newRow("a newer version") << QStringList{QStringLiteral(
                                                        "create table SchemaInfo (version integer)"),
                                                    QStringLiteral("insert into SchemaInfo values (99)")}
                                     << QStringLiteral("数据库版本 99");
}

void TestDatabase::serverDatabaseIsJudged()
{
    if (!onServer())
        QSKIP("about a server's database");
    QFETCH(QStringList, statements);
    QFETCH(QString, reason);
    TestServer::run(f.target, statements);
    QVERIFY_THROWS_EXCEPTION(OperationError, FindUserByCardID(*dm, QStringLiteral("1")));
    QVERIFY_THROWS_EXCEPTION(OperationError, FindUserByCardID(*dm, QStringLiteral("1")));
    QCOMPARE(f.dialogs.shown.size(), 1); // once
    const QString text = f.dialogs.texts().first();
    QVERIFY2(text.contains(dm->Target().Describe()) && text.contains(reason), qPrintable(text));
    // Nothing was changed: no schema went in beside the foreign tables.
    TestServer::run(f.target, {QStringLiteral("do $$ begin if to_regclass('buildinfo') is not null then "
                                              "raise exception 'changed'; end if; end $$")});
}

void TestDatabase::lostServerConnectionIsMadeAnew()
{
    if (!onServer())
        QSKIP("about a server's connection");
    QVERIFY(dm->ExecuteSQL(QStringLiteral("insert into BuildInfo (DongHao, DanYuan) values (1, 1)")));
    // The server restarts, or the network drops the connection.
    TestServer::run(f.target, {QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                                              "application_name = 'iccard' and datname = current_database() "
                                              "and pid <> pg_backend_pid()")});
    // The operation running then fails and says so; the next one works on a new connection.
    QVERIFY(!dm->ExecuteSQL(QStringLiteral("insert into BuildInfo (DongHao, DanYuan) values (1, 2)")));
    QCOMPARE(f.dialogs.shown.size(), 1);
    QVERIFY(dm->ExecuteSQL(QStringLiteral("insert into BuildInfo (DongHao, DanYuan) values (1, 3)")));
    QCOMPARE(column(QStringLiteral("select DanYuan from BuildInfo order by DanYuan")), (QVariantList{1, 3}));
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
