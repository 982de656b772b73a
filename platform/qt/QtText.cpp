#include "platform/qt/QtText.h"

#include <QStringDecoder>

namespace tepora {

QString ToQString(const std::string& text)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString result = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (utf8.hasError())
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    return result;
}

std::string FromQString(const QString& text)
{
    return text.toStdString();
}

} // namespace tepora
