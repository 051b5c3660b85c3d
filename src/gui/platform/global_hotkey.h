#pragma once

#include <QObject>

// A system-wide hot key. claim() returns the id of the claimed key, 0 when it could not
// be claimed (another program holds it, or the platform has no global keys). A platform
// whose answer comes later (the desktop portal) returns 0 and says claimPending(); the
// answer then comes as claimed(id) or claimFailed().
class GlobalHotkey : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalHotkey() override = default;
    // Alt + the given letter key.
    virtual int claimAltKey(char letter) = 0;
    virtual void release(int id) = 0;
    // A claim returned 0 but its answer is still to come.
    virtual bool claimPending() const
    {
        return false;
    }

signals:
    void activated(int id);
    // A claim whose answer came later holds its key now.
    void claimed(int id);
    // A claim could not be held after all, or a key held is lost (the desktop dropped it).
    void claimFailed();
};
