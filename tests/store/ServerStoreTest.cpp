// What only a database server has: its own key column, which no record set shows; its
// connection failures; its string rules; a server that stops answering; and the seats'
// role.
#include <functional>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include "store/DatabaseFile.h"
#include "store/Esql.h"
#include "store/SeatRole.h"
#include "store/ServerConnection.h"
#include "store/SqlText.h"
#include "tests/doubles/EnvironmentVariable.h"
#include "tests/doubles/EventProbe.h"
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

// Whatever shape the address has, and whatever libpq or the server answers (a database
// that is not there, an address libpq cannot read and quotes back), no message shows any
// part of a password. Each password is two words, Sec7et and Pa55wd, joined by what
// that shape makes of it.
TEST_F(OnServer, NoMessageShowsAnyPartOfAPasswordWhateverTheAddressLooksLike)
{
    const QString socket = doubles::PgTestServer::socketFolder();
    const QString uriHost = QString::fromUtf8(QUrl::toPercentEncoding(socket));
    const QString keyValue = QStringLiteral("host=%1 user=horavo dbname=no_such_db ").arg(socket);
    const QString addresses[] = {
        QStringLiteral("postgresql://horavo:Sec7et-Pa55wd@%1/no_such_db").arg(uriHost),
        QStringLiteral("postgres:///no_such_db?host=%1&user=horavo&password=Sec7et-Pa55wd").arg(uriHost),
        QStringLiteral("postgresql:///no_such_db?host=%1&sslpassword=Sec7et-Pa55wd&password=Sec7et%2FPa55wd").arg(uriHost),
        keyValue + QStringLiteral("password=Sec7et-Pa55wd"),
        keyValue + QStringLiteral("password = 'Sec7et Pa55wd'"),
        keyValue + QStringLiteral("password='Sec7et\\' Pa55wd' sslpassword=Sec7et\\ Pa55wd"),
        // libpq cannot read these, or reads the password short and another value out of it.
        QStringLiteral("postgresql://seat:Sec7et-Pa55wd@[::1/room"),
        QStringLiteral("postgresql://seat:Sec7et-Pa55wd@[]/room"),
        QStringLiteral("postgresql://seat:Sec7et%zzPa55wd@db.invalid/room"),
        QStringLiteral("postgresql://seat@db.invalid/room?password=Sec7et%zzPa55wd"),
        QStringLiteral("postgresql://seat:Sec7et@Pa55wd@%1/room").arg(uriHost),
        QStringLiteral("postgresql://seat:Sec7et/Pa55wd@%1/room").arg(uriHost),
        keyValue + QStringLiteral("password=Sec7et Pa55wd"),
        keyValue + QStringLiteral("password='Sec7et Pa55wd"),
    };
    for (const QString& address : addresses) {
        const store::DatabaseAddress server = store::DatabaseAddress::server(address);
        const QString message = storeErrorOf([&] { Esql(QStringLiteral("select * from users"), server); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("连不上数据库服务器"))) << message.toStdString();
        for (const QString& shown : {message, server.shown()}) {
            EXPECT_FALSE(shown.contains(QStringLiteral("Sec7et")) || shown.contains(QStringLiteral("Pa55wd")))
                << address.toStdString() << "\n  gave: " << shown.toStdString();
        }
    }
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
    doubles::EventProbe events;
    // A connection: its postmaster stopped.
    const auto address = store::DatabaseAddress::server(db.conninfo() + QStringLiteral(" connect_timeout=2"));
    QString message;
    {
        const doubles::StoppedProcess stopped(doubles::PgTestServer::postmasterPid());
        message = storeErrorOf([&] { Esql(QStringLiteral("select * from users"), address); });
    }
    EXPECT_TRUE(message.contains(QStringLiteral("2 秒内没有连上"))) << message.toStdString();
    EXPECT_GE(events.ticks(), 10) << "the timer ran while the connection was made";

    // A write: its backend stopped.
    db.exec(QStringLiteral("insert into internet values ('ann', '2024-01-01', 1, '08:00:00', '08:01:00')"));
    auto usage = Esql(QStringLiteral("select * from internet"));
    const qint64 backend = usage->esql(QStringLiteral("select pg_backend_pid()"))->value(0).toLongLong();
    const auto limit = store::ServerConnection::answerLimit();
    store::ServerConnection::setAnswerLimit(std::chrono::seconds(2));
    events.restart();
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
    EXPECT_GE(events.ticks(), 10) << "the timer ran while the write waited";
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
        EXPECT_FALSE(DatabaseAddress::fromSettings().isServer()) << "blank is unset";
    }
    {
        const doubles::EnvironmentVariable named(store::kDatabaseVariable, "service=horavo");
        EXPECT_TRUE(DatabaseAddress::fromSettings().isServer());
    }
    const doubles::EnvironmentVariable unset(store::kDatabaseVariable, QByteArray());
    EXPECT_EQ(DatabaseAddress::fromSettings().text(), store::defaultDatabasePath());
}

// The seats' role may record and register, and the server refuses it everything else.
TEST_F(OnServer, TheSeatsRoleRecordsAndRegistersAndIsRefusedTheRest)
{
    db.exec(QStringLiteral("insert into users values ('admin', 'pw', 1); insert into knumber values ('acct', 'pw', 1, 2)"));
    const QString role = QStringLiteral("seat_%1").arg(QCoreApplication::applicationPid());
    store::prepareSeatRole(db.address(), role);
    const auto seat = store::DatabaseAddress::server(db.conninfo() + QStringLiteral(" user=") + role);
    EXPECT_FALSE(store::mayAdminister(seat));
    EXPECT_TRUE(store::mayAdminister(db.address()));

    const QDateTime now = QDateTime::currentDateTime();
    auto usage = Esql(QStringLiteral("select * from internet"), seat);
    usage->addNew();
    usage->setValue(QStringLiteral("iuser"), QStringLiteral("alice"));
    usage->setValue(QStringLiteral("idate"), now.date());
    usage->setValue(QStringLiteral("stime"), now.time());
    usage->setValue(QStringLiteral("xtime"), now.time());
    usage->setValue(QStringLiteral("itime"), 1);
    usage->update();
    usage->setValue(QStringLiteral("itime"), 2);   // the minute of the tick that began it
    usage->update();

    const auto refused = [](const std::function<void()>& write) -> QString {
        try {
            write();
        } catch (const store::StoreError& error) {
            return error.message();
        }
        return {};
    };
    const auto change = [&](const char* column, const QVariant& value) {
        return refused([&] {
            usage->setValue(QString::fromLatin1(column), value);
            usage->update();
        });
    };
    EXPECT_TRUE(change("itime", 1).contains(QStringLiteral("不能减少"))) << "a lower bill";
    usage->cancelUpdate();
    EXPECT_TRUE(change("itime", 60).contains(QStringLiteral("超过"))) << "minutes the clock has not seen";
    usage->cancelUpdate();
    EXPECT_FALSE(change("iuser", QStringLiteral("bob")).isEmpty()) << "someone else's bill";
    usage->cancelUpdate();
    EXPECT_FALSE(refused([&] { usage->deleteCurrent(); }).isEmpty());
    EXPECT_FALSE(refused([&] {
        auto late = Esql(QStringLiteral("select * from internet"), seat);
        late->addNew();
        late->setValue(QStringLiteral("iuser"), QStringLiteral("alice"));
        late->setValue(QStringLiteral("idate"), now.date().addDays(-1));
        late->setValue(QStringLiteral("stime"), now.time());
        late->setValue(QStringLiteral("itime"), 1);
        late->update();
    }).isEmpty()) << "a row that began yesterday";

    const auto registers = [&](int code) {
        return refused([&] {
            auto users = Esql(QStringLiteral("select * from users"), seat);
            users->addNew();
            users->setValue(QStringLiteral("iuser"), QStringLiteral("new%1").arg(code));
            users->setValue(QStringLiteral("passw"), QStringLiteral("pw"));
            users->setValue(QStringLiteral("quanxian"), code);
            users->update();
        });
    };
    EXPECT_EQ(registers(3), QString());
    EXPECT_FALSE(registers(1).isEmpty()) << "a seat makes no administrator";
    EXPECT_FALSE(refused([&] { Esql(QStringLiteral("select * from users"), seat)->deleteCurrent(); }).isEmpty());
    EXPECT_FALSE(refused([&] {
        auto accounts = Esql(QStringLiteral("select * from knumber"), seat);
        accounts->setValue(QStringLiteral("kpassw"), QStringLiteral("mine"));
        accounts->update();
    }).isEmpty());

    EXPECT_EQ(db.rows(QStringLiteral("select iuser, itime from internet")), QStringList{QStringLiteral("alice|2")});
    EXPECT_EQ(db.rows(QStringLiteral("select iuser, quanxian from users order by iuser")),
              (QStringList{QStringLiteral("admin|1"), QStringLiteral("new3|3")}));
    // The owner, the administrators' role, is bound by none of it.
    db.exec(QStringLiteral("update internet set itime = 0; delete from internet"));
}

} // namespace
