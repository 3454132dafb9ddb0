#include "cloud/NativeOAuthProof.h"

#include <QRegularExpression>
#include <QTest>

using namespace quillora;
using Case = NativeOAuthProof::Failure::Case;

Q_DECLARE_METATYPE(Case)

class TestNativeOAuthProof : public QObject {
    Q_OBJECT

private slots:
    void randomValuesAreUrlSafeAndFresh() {
        const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
        QSet<QString> seen;
        for (int i = 0; i < 64; ++i) {
            const QString value = NativeOAuthProof::randomValue();
            QVERIFY2(urlSafe.match(value).hasMatch(), qPrintable(value));
            seen.insert(value);
        }
        QCOMPARE(seen.size(), 64);
    }

    void challengeIsS256() {
        // RFC 7636, appendix B.
        const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
        QCOMPARE(NativeOAuthProof::challenge(verifier), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        QCOMPARE(NativeOAuthProof::challenge(verifier), NativeOAuthProof::challenge(verifier));
        QCOMPARE(NativeOAuthProof::challenge(QStringLiteral("é")).size(), 43);
    }

    void acceptsTheExactCallback_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("code");
        QTest::newRow("plain") << "raveririruvivaz://auth/callback?state=S1&code=abc"
                               << "abc";
        QTest::newRow("code first, extras") << "raveririruvivaz://auth/callback?code=a%2Bb+c&x=1&state=S1&y"
                                            << "a+b+c";
        QTest::newRow("encoded state") << "raveririruvivaz://auth/callback?%73tate=S%31&code=z"
                                       << "z";
        QTest::newRow("encoded UTF-8 code") << "raveririruvivaz://auth/callback?state=S1&code=%E2%82%AC"
                                            << "\u20AC";
    }
    void acceptsTheExactCallback() {
        QFETCH(QString, url);
        QFETCH(QString, code);
        QCOMPARE(NativeOAuthProof::code(url, QStringLiteral("S1")), code);
    }

    void refusesEverythingElse_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("state");
        QTest::addColumn<Case>("failure");
        const QString base = QStringLiteral("raveririruvivaz://auth/callback");
        const Case invalid = Case::invalidCallback;
        QTest::newRow("empty expected state") << base + "?state=&code=c"
                                              << "" << invalid;
        QTest::newRow("wrong state") << base + "?state=S2&code=c"
                                     << "S1" << invalid;
        QTest::newRow("wrong state with error") << base + "?state=S2&error=cancelled"
                                                << "S1" << invalid;
        QTest::newRow("no state with error") << base + "?error=cancelled"
                                             << "S1" << invalid;
        QTest::newRow("state without value") << base + "?state&code=c"
                                             << "S1" << invalid;
        QTest::newRow("two states") << base + "?state=S1&state=S1&code=c"
                                    << "S1" << invalid;
        QTest::newRow("two codes") << base + "?state=S1&code=c&code=c"
                                   << "S1" << invalid;
        QTest::newRow("empty code") << base + "?state=S1&code="
                                    << "S1" << invalid;
        QTest::newRow("code without value") << base + "?state=S1&code"
                                            << "S1" << invalid;
        QTest::newRow("no code") << base + "?state=S1"
                                 << "S1" << invalid;
        QTest::newRow("no query") << base << "S1" << invalid;
        QTest::newRow("code and error") << base + "?state=S1&code=c&error=cancelled"
                                        << "S1" << invalid;
        QTest::newRow("two errors") << base + "?state=S1&error=cancelled&error=cancelled"
                                    << "S1" << invalid;
        QTest::newRow("error without value") << base + "?state=S1&error"
                                             << "S1" << invalid;
        QTest::newRow("unknown error") << base + "?state=S1&error=denied"
                                       << "S1" << invalid;
        QTest::newRow("cancelled") << base + "?state=S1&error=cancelled"
                                   << "S1" << Case::cancelled;
        QTest::newRow("already linked") << base + "?error=already_linked&state=S1"
                                        << "S1" << Case::alreadyLinked;
        QTest::newRow("provider unavailable") << base + "?state=S1&error=provider_unavailable"
                                              << "S1" << Case::providerUnavailable;
        QTest::newRow("fragment") << base + "?state=S1&code=c#frag"
                                  << "S1" << invalid;
        QTest::newRow("empty fragment") << base + "?state=S1&code=c#"
                                        << "S1" << invalid;
        QTest::newRow("port") << "raveririruvivaz://auth:80/callback?state=S1&code=c"
                              << "S1" << invalid;
        QTest::newRow("user info") << "raveririruvivaz://me@auth/callback?state=S1&code=c"
                                   << "S1" << invalid;
        QTest::newRow("password") << "raveririruvivaz://me:pw@auth/callback?state=S1&code=c"
                                  << "S1" << invalid;
        QTest::newRow("scheme case") << "RAVERIRIRUVIVAZ://auth/callback?state=S1&code=c"
                                     << "S1" << invalid;
        QTest::newRow("other scheme") << "https://auth/callback?state=S1&code=c"
                                      << "S1" << invalid;
        QTest::newRow("host case") << "raveririruvivaz://Auth/callback?state=S1&code=c"
                                   << "S1" << invalid;
        QTest::newRow("other host") << "raveririruvivaz://auth.evil/callback?state=S1&code=c"
                                    << "S1" << invalid;
        QTest::newRow("longer path") << base + "/x?state=S1&code=c"
                                     << "S1" << invalid;
        QTest::newRow("trailing slash") << base + "/?state=S1&code=c"
                                        << "S1" << invalid;
        QTest::newRow("not a URL") << base + "?state=S1&code=a b"
                                   << "S1" << invalid;
        QTest::newRow("bad escape") << base + "?state=S1&code=%zz"
                                    << "S1" << invalid;
        QTest::newRow("empty port") << "raveririruvivaz://auth:/callback?state=S1&code=c"
                                    << "S1" << invalid;
        QTest::newRow("encoded path") << "raveririruvivaz://auth/%63allback?state=S1&code=c"
                                      << "S1" << invalid;
        // Decoded, these are no text at all: the service never issued such a code.
        QTest::newRow("code not UTF-8") << base + "?state=S1&code=%FF"
                                        << "S1" << invalid;
        QTest::newRow("code cut inside a character") << base + "?state=S1&code=%E2%82"
                                                     << "S1" << invalid;
        QTest::newRow("code with an encoded surrogate") << base + "?state=S1&code=%ED%A0%80"
                                                        << "S1" << invalid;
    }
    void refusesEverythingElse() {
        QFETCH(QString, url);
        QFETCH(QString, state);
        QFETCH(Case, failure);
        try {
            const QString code = NativeOAuthProof::code(url, state);
            QFAIL(qPrintable("accepted with code " + code));
        } catch (const NativeOAuthProof::Failure& error) {
            QCOMPARE(error.failureCase(), failure);
            QCOMPARE(QString::fromUtf8(error.what()), NativeOAuthProof::Failure::sentence(failure));
        }
    }

    void failureSentences_data() {
        QTest::addColumn<Case>("failure");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("random") << Case::randomUnavailable << "Secure sign-in could not start. Please try again.";
        QTest::newRow("invalid") << Case::invalidCallback
                                 << "The sign-in response could not be verified. Please try again.";
        QTest::newRow("cancelled") << Case::cancelled << "Sign-in was cancelled.";
        QTest::newRow("linked") << Case::alreadyLinked << "This sign-in is already linked to another account.";
        QTest::newRow("provider") << Case::providerUnavailable
                                  << "Sign-in is temporarily unavailable. Please try again.";
    }
    void failureSentences() {
        QFETCH(Case, failure);
        QFETCH(QString, sentence);
        QCOMPARE(QString::fromUtf8(NativeOAuthProof::Failure(failure).what()), sentence);
    }
};

QTEST_GUILESS_MAIN(TestNativeOAuthProof)
#include "tst_nativeoauthproof.moc"
