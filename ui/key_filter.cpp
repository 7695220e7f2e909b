/*
 * Maps each character by itself, without looking at the cell's text, so "1,5" becomes "1.5".
 */
#include "ui/key_filter.h"

QChar FilterGridCharacter(QChar typed) {
    const char16_t code = typed.unicode();
    if (code == u'\b' || code == u'\r' || code == u'-')
        return typed;
    if (code >= u'0' && code <= u'9')
        return typed;
    if (code == u',' || code == u'.')
        return QChar(u'.');
    return QChar();
}
