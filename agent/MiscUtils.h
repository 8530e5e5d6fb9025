#pragma once

#include <QByteArray>
#include <QDir>
#include <QStack>
#include <QString>

#include <string>

// Small platform helpers; static operations only, no state between calls.
class MiscUtils
{
public:
    MiscUtils() = delete;

    static bool isConsoleUser();
    // Blocks until the system has asked the user for administrator rights.
    static bool requestAuthorization(const QString& prompt);
    static QString currentUser();
    // Text inserted by a replacement is never searched again.
    static std::string& replaceAll(std::string& text, const std::string& search, const std::string& replacement);
    static void findFilesRecursively(QDir directory, QStack<QString>& result);
    static bool isValidEmail(const QString& email);
    static bool isValidPassword(const QString& password);
    static int compareVersions(const QString& left, const QString& right);
    static QString getWLSConfig();
    static bool getRandomBytes(QByteArray& buffer);
    static bool getRandomInRange0_1(double& out);
    static double getRandomInRange0_1();
};
