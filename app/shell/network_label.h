// The words a person reads for one of the machine's network interfaces
// ("有线网络 (eth0)" rather than "eth0"), and the order the login window
// lists them in: wired, wireless, mobile, VPN, virtual, then this machine.
#pragma once

#include <QCoreApplication>
#include <QString>

struct NetworkLabel {
    Q_DECLARE_TR_FUNCTIONS(NetworkLabel)
public:
    static NetworkLabel of(const QString& interface_name);

    int rank = 0; // lower comes first
    QString text;
};
