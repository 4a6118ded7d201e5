// What only a database server has: its own key column, which no record set shows; its
// connection failures; what makes a statement's rows writable there; its string rules;
// and a server that stops answering.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "store/DatabaseFile.h"
#include "store/Esql.h"
#include "store/ServerConnection.h"
#include "store/SqlText.h"
#include "tests/doubles/EnvironmentVariable.h"
#include "tests/store/StoreTestSupport.h"

using store::Esql;

namespace {

class OnServer : public OnEachEngine<doubles::ServerDatabase> {};

TEST_F(OnServer, TheKeyColumnIsNeverAFieldAndStaysOutOfWrites)
{
    db.exec(QStringLiteral("insert into users values ('ann', 'pw', 1)"));
    const std::pair<const char*, QStringList> tables[] = {
        {"select * from users", {QStringLiteral("iuser"), QStringLiteral("passw"), QStringLiteral("quanxian")}},
        {"select * from internet",
         {QStringLiteral("iuser"), QStringLiteral("idate"), QStringLiteral("itime"), QStringLiteral("stime"), QStringLiteral("xtime")}},
        {"select * from knumber", {QStringLiteral("kuser"), QStringLiteral("kpassw"), QStringLiteral("useyn"), QStringLiteral("price")}},
        {"select horavo_key, iuser, horavo_key as k from users", {QStringLiteral("iuser")}},
    };
    for (const auto& [sql, names] : tables) {
        auto rs = Esql(QString::fromUtf8(sql));
        QStringList shown;
        for (int f = 0; f < rs->fieldCount(); ++f)
            shown << rs->fieldName(f);
        EXPECT_EQ(shown, names) << sql;
        EXPECT_EQ(rs->fieldIndex(QString::fromLatin1(store::kServerKeyColumn)), -1) << sql;
        EXPECT_TRUE(rs->updatable()) << sql;
    }

    // A row written through a set gets the server's key and is found again by it.
    auto users = Esql(QStringLiteral("select * from users"));
    users->addNew();
    users->setValue(QStringLiteral("iuser"), QStringLiteral("bob"));
    users->update();
    users->setValue(QStringLiteral("passw"), QStringLiteral("秘密"));
    users->update();
    EXPECT_EQ(db.rows(QStringLiteral("select horavo_key as k, iuser, passw from users order by horavo_key")),
              (QStringList{QStringLiteral("1|ann|pw"), QStringLiteral("2|bob|秘密")}));
}

TEST_F(OnServer, OnlyPlainSelectsOfOneTableCanBeUpdated)
{
    db.exec(QStringLiteral("insert into users values ('ann', 'pw', 1); insert into internet values ('ann', '2024-01-01', 3, NULL, NULL)"));
    const char* updatable[] = {
        "select * from users",
        "  /* lead */ SELECT all iuser as 用户, passw from users where iuser in (select iuser from internet group by iuser) order by iuser",
        "select * from internet where iuser='x' limit 10 offset 5",
        "select*from knumber;",
    };
    for (const char* sql : updatable)
        EXPECT_TRUE(Esql(QString::fromUtf8(sql))->updatable()) << sql;

    const char* readOnly[] = {
        "select distinct iuser from internet",
        "select iuser from internet group by iuser",
        "select iuser, sum(itime) from internet group by iuser",
        "select u.iuser from users u join internet i on u.iuser = i.iuser",
        "select users.iuser from users, knumber",
        "select * from (select * from users) as u",
        "select iuser from users union select iuser from internet",
        "select iuser, 'x' from users",
        "with u as (select * from users) select * from u",
    };
    for (const char* sql : readOnly) {
        auto rs = Esql(QString::fromUtf8(sql));
        EXPECT_FALSE(rs->updatable()) << sql;
        if (rs->rowCount() > 0) {
            const QString message = storeErrorOf([&] { rs->setValue(0, QStringLiteral("z")); });
            EXPECT_TRUE(message.contains(QStringLiteral("不能更新"))) << sql;
        }
    }
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from users where iuser='z'")).toInt(), 0);
}

TEST_F(OnServer, AMissingDatabaseOrServerIsReportedWithTheServersMessageAndNoPassword)
{
    const QString missing = doubles::withDatabase(db.conninfo(), QStringLiteral("no_such_db")) + QStringLiteral(" password=hush");
    QString message = storeErrorOf([&] { Esql(QStringLiteral("select * from users"), store::DatabaseAddress::server(missing)); });
    EXPECT_TRUE(message.contains(QStringLiteral("database \"no_such_db\" does not exist"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("hush"))) << message.toStdString();

    const QString nowhere = QStringLiteral("host=%1/none dbname=x connect_timeout=2").arg(db.folder());
    message = storeErrorOf([&] { Esql(QStringLiteral("select * from users"), store::DatabaseAddress::server(nowhere)); });
    EXPECT_TRUE(message.contains(QStringLiteral("连不上数据库服务器"))) << message.toStdString();
}

TEST_F(OnServer, AStatementThatFailsAfterItsFirstRowsGivesNoSetAndTheServersMessage)
{
    db.exec(QStringLiteral("insert into internet select 'ann', '2024-01-01', case when i = 1500 then 0 else i end, NULL, NULL"
                           " from generate_series(1, 2000) as i"));
    // Rows arrive one by one: the failure comes after 1499 of them were packed.
    const QString message = storeErrorOf([] { Esql(QStringLiteral("select 100 / itime as x from internet")); });
    EXPECT_TRUE(message.contains(QStringLiteral("division by zero"))) << message.toStdString();
    EXPECT_EQ(Esql(QStringLiteral("select * from internet where itime > 0"))->rowCount(), 1999u);
}

TEST_F(OnServer, ASetHeldWhileTheServerDroppedItsConnectionWritesOnAfterIt)
{
    db.exec(QStringLiteral("insert into internet values ('ann', '2024-01-01', 1, NULL, NULL), ('bob', '2024-01-01', 1, NULL, NULL),"
                           " ('cat', '2024-01-01', 1, NULL, NULL)"));
    auto usage = Esql(QStringLiteral("select * from internet"));
    usage->next();
    usage->deleteCurrent(); // bob's: the delete is now prepared on the connection
    const auto dropEveryOtherConnection = [&] {
        db.exec(QStringLiteral("select pg_terminate_backend(pid, 5000) from pg_stat_activity"
                               " where datname = current_database() and pid <> pg_backend_pid()"));
    };

    dropEveryOtherConnection();
    usage->first();
    usage->setValue(QStringLiteral("itime"), 2);
    usage->update();
    EXPECT_EQ(db.scalar(QStringLiteral("select itime from internet where iuser = 'ann'")).toInt(), 2);

    dropEveryOtherConnection();
    usage->next();
    usage->deleteCurrent(); // prepared again on the new connection
    EXPECT_EQ(db.rows(QStringLiteral("select iuser from internet")), QStringList{QStringLiteral("ann")});

    dropEveryOtherConnection();
    usage->inOneTransaction([&] {
        usage->first();
        usage->setValue(QStringLiteral("itime"), 3);
        usage->update();
    });
    EXPECT_EQ(db.scalar(QStringLiteral("select itime from internet")).toInt(), 3);
}

TEST_F(OnServer, AConnectionLostInsideATransactionFailsItAndWritesNothing)
{
    db.exec(QStringLiteral("insert into internet values ('ann', '2024-01-01', 1, NULL, NULL), ('bob', '2024-01-01', 1, NULL, NULL)"));
    auto usage = Esql(QStringLiteral("select * from internet"));
    const QString message = storeErrorOf([&] {
        usage->inOneTransaction([&] {
            usage->deleteCurrent();
            db.exec(QStringLiteral("select pg_terminate_backend(pid, 5000) from pg_stat_activity"
                                   " where datname = current_database() and pid <> pg_backend_pid()"));
            usage->deleteCurrent();
        });
    });
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from internet")).toInt(), 2);
    EXPECT_EQ(usage->rowCount(), 2u) << "the set holds again the rows it held before";
    usage->first();
    usage->deleteCurrent(); // and the next write goes through on a new connection
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from internet")).toInt(), 1);
}

TEST_F(OnServer, TypedTextCannotEndALiteralWhereTheDatabaseKeepsBackslashEscapes)
{
    db.exec(QStringLiteral("insert into users values ('ann', 'secret', 1)"));
    db.exec(QStringLiteral("alter database %1 set standard_conforming_strings = off")
                .arg(doubles::conninfoValue(db.conninfo(), "dbname")));
    // The log-in's statement as the login window builds it, for a name typed to make the
    // administration window open on the password b.
    const QString name = QStringLiteral("x\\' union select chr(97),chr(98),1,1 --");
    const auto found = Esql(QStringLiteral("select * from users where iuser='") + store::escapeQuotes(name) + u'\'');
    EXPECT_EQ(found->rowCount(), 0u);

    // A connection string may set its own options, but not that one.
    const auto oldStrings = store::DatabaseAddress::server(
        db.conninfo() + QStringLiteral(" options='-c lock_timeout=5000 -c standard_conforming_strings=off'"));
    const QString message = storeErrorOf([&] { Esql(QStringLiteral("select * from users"), oldStrings); });
    EXPECT_TRUE(message.contains(QStringLiteral("standard_conforming_strings 是 off"))) << message.toStdString();
}

TEST_F(OnServer, AStoppedServerIsGivenUpWhileEventsRunAndAWriteGivenUpOnNeverLandsLater)
{
    int ticks = 0;
    QTimer timer; // the application's events
    timer.callOnTimeout([&] { ++ticks; });
    timer.start(10);
    // A connection: its postmaster stopped.
    const auto address = store::DatabaseAddress::server(db.conninfo() + QStringLiteral(" connect_timeout=2"));
    QString message;
    {
        const doubles::StoppedProcess stopped(doubles::PgTestServer::postmasterPid());
        message = storeErrorOf([&] { Esql(QStringLiteral("select * from users"), address); });
    }
    EXPECT_TRUE(message.contains(QStringLiteral("2 秒内没有连上"))) << message.toStdString();
    EXPECT_GE(ticks, 10) << "the timer ran while the connection was made";

    // A write: its backend stopped.
    db.exec(QStringLiteral("insert into internet values ('ann', '2024-01-01', 1, '08:00:00', '08:01:00')"));
    auto usage = Esql(QStringLiteral("select * from internet"));
    const qint64 backend = usage->esql(QStringLiteral("select pg_backend_pid()"))->value(0).toLongLong();
    const auto limit = store::ServerConnection::answerLimit();
    store::ServerConnection::setAnswerLimit(std::chrono::seconds(2));
    ticks = 0;
    {
        const doubles::StoppedProcess stopped(backend);
        QElapsedTimer waited;
        waited.start();
        usage->setValue(QStringLiteral("itime"), 2);
        message = storeErrorOf([&] { usage->update(); });
        EXPECT_LT(waited.elapsed(), 10000) << "the limit and a few slices of waiting";
    }
    store::ServerConnection::setAnswerLimit(limit);
    EXPECT_TRUE(message.contains(QStringLiteral("2 秒没有回应"))) << message.toStdString();
    EXPECT_GE(ticks, 10) << "the timer ran while the write waited";
    // Let go on, the backend finds its connection closed and ends without committing.
    QElapsedTimer ending;
    ending.start();
    while (db.scalar(QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(backend)).toInt() > 0
           && ending.elapsed() < 20000)
        QThread::msleep(20);
    EXPECT_EQ(db.scalar(QStringLiteral("select itime from internet")).toInt(), 1);
    usage->update(); // the change was kept, and goes through on a new connection
    EXPECT_EQ(db.scalar(QStringLiteral("select itime from internet")).toInt(), 2);
}

TEST_F(OnServer, TablesAreMadeOnceWithTheirKeysAndIndexes)
{
    const QString message = storeErrorOf([&] { store::createDatabase(db.address()); });
    EXPECT_TRUE(message.contains(QStringLiteral("已经有表"))) << message.toStdString();
    EXPECT_EQ(db.rows(QStringLiteral("select indexname from pg_indexes where tablename = 'internet' order by indexname")),
              (QStringList{QStringLiteral("internet_idate"), QStringLiteral("internet_iuser"), QStringLiteral("internet_pkey")}));
}

TEST(DatabaseAddress, AServerIsNamedByAUriOrAConnectionStringAndAnythingElseIsAFile)
{
    using store::DatabaseAddress;
    EXPECT_TRUE(DatabaseAddress::parse(QStringLiteral("postgresql://host/horavo")).isServer());
    EXPECT_TRUE(DatabaseAddress::parse(QStringLiteral("postgres://u@h:5433/d")).isServer());
    EXPECT_TRUE(DatabaseAddress::parse(QStringLiteral("service=horavo")).isServer());
    EXPECT_TRUE(DatabaseAddress::parse(QStringLiteral(" host=/run/x dbname=horavo")).isServer());
    EXPECT_FALSE(DatabaseAddress::parse(QStringLiteral("horavo.mdb")).isServer());
    EXPECT_FALSE(DatabaseAddress::parse(QStringLiteral("/srv/a=b/horavo.mdb")).isServer());
    EXPECT_EQ(DatabaseAddress::server(QStringLiteral("postgresql://ann:secret@db.example/horavo")).shown().contains(QStringLiteral("secret")),
              false);

    {
        const doubles::EnvironmentVariable blank(store::kDatabaseVariable, "  ");
        EXPECT_FALSE(DatabaseAddress::fromEnvironment().isServer()) << "blank is unset";
    }
    {
        const doubles::EnvironmentVariable named(store::kDatabaseVariable, "service=horavo");
        EXPECT_TRUE(DatabaseAddress::fromEnvironment().isServer());
    }
    const doubles::EnvironmentVariable unset(store::kDatabaseVariable, QByteArray());
    EXPECT_EQ(DatabaseAddress::fromEnvironment().text(), store::defaultDatabasePath());
}

} // namespace
