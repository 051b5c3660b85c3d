#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The decoder name of a charset label, matched as browsers match labels (any case, blanks
// around it ignored): "utf8" is "UTF-8"; "gb2312", "gbk", "x-gbk" and "gb18030" all read
// as "GB18030". Empty for a label this program does not know.
QByteArray CharsetForLabel(QByteArrayView label);

// The charset an answer declares, in the order browsers look: a byte-order mark, the
// charset of the Content-Type header, a <meta> declaration in the first 1,024 bytes.
// Empty when it declares none (or only labels nobody knows).
QByteArray DeclaredCharset(const QByteArray& body, const QString& headerBlock);

// Text that declares no charset: UTF-8 when it is valid UTF-8 throughout (ASCII is), else
// GBK, what the portal has always sent.
QString UndeclaredText(const QByteArray& bytes);

// The text of an answer in the charset it declares, UndeclaredText when it declares none. Bytes that do not fit the
// declared charset give the empty text: such an answer is never taken for a confirmation or anything else.
QString AnswerText(const QByteArray& body, const QString& headerBlock);
