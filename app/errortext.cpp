/*
 * Turns an EngineError into a sentence for the user. message() picks the text by the error's kind
 * and fills it from the error's arguments, read by position, so each case depends on the order in
 * which the engine stores them. Paths, numbers and print sizes first go through small helpers that
 * adapt them to the platform or the language, and a reason, where the kind has one, is added last.
 */
#include "errortext.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>

namespace {

QString path(const EngineError &error, int i)
{
    return QDir::toNativeSeparators(error.arg(i));
}

// The system's or the decoder's reason, appended when there is one.
QString withReason(const QString &sentence, const QString &reason)
{
    return reason.isEmpty() ? sentence : sentence + QStringLiteral(" (") + reason + QLatin1Char(')');
}

// The engine writes its decimal numbers the C way ("29.7"): in the reader's way ("29,7"), without
// grouping. What is not a number stays as it is.
QString number(const QString &arg)
{
    bool ok = false;
    // Parsed with the C locale because a French default locale expects a comma and would not read
    // "29.7".
    const double value = QLocale::c().toDouble(arg, &ok);
    if (!ok)
        return arg;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // The shortest form that reads back as the same double, so 29.7 does not turn into a long row
    // of decimals.
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString ErrorText::printSize(const QString &arg)
{
    // Splits "29.7 x 42 cm" into "29.7", "42" and "cm". The anchors make the whole text match, so
    // a size with anything before or after it is left alone. Static, so the pattern is built once.
    static const QRegularExpression size(QStringLiteral(R"(^(\S+) x (\S+) (cm|in)$)"));
    const QRegularExpressionMatch m = size.match(arg);
    if (!m.hasMatch())
        return arg;
    // The pattern lets through only "cm" and "in", so whatever is not "in" here is centimetres.
    const QString unit = m.captured(3) == QLatin1String("in") ? tr("po") : tr("cm");
    return tr("%1 x %2 %3").arg(number(m.captured(1)), number(m.captured(2)), unit);
}

// Markers are matched by number and not by their place in the sentence, so a translation may
// reorder them, but the arguments below must keep their order.
QString ErrorText::message(const EngineError &error)
{
    using Kind = EngineError::Kind;
    const EngineError &e = error;
    switch (e.kind) {
    // No error gives an empty text, not a sentence.
    case Kind::None:
        return QString();
    case Kind::Cancelled:
        return tr("Rendu annulé");
    case Kind::PictureMissing:
        return tr("Le fichier %1 n'existe pas.").arg(path(e, 0));
    case Kind::PictureUnreadable:
        // The reason is joined on after arg() has filled the path, so a "%1" inside the system's
        // or decoder's own text is not taken for a marker.
        return withReason(tr("L'image %1 ne peut pas être lue.").arg(path(e, 0)), e.arg(1));
    case Kind::ReferenceMissing:
        return tr("L'image de référence %1 n'existe plus.").arg(path(e, 0));
    case Kind::ReferenceUnreadable:
        return withReason(tr("L'image de référence %1 ne peut plus être lue.").arg(path(e, 0)), e.arg(1));
    case Kind::ReferenceChanged:
        // All five values go in through one arg() call, which replaces the markers in a single
        // pass. With chained calls, a path containing "%2" would have that part replaced by the
        // next value.
        return tr("L'image de référence %1 a changé : elle faisait %2 x %3 pixels, elle en fait maintenant %4 x %5.")
            .arg(path(e, 0), e.arg(1), e.arg(2), e.arg(3), e.arg(4));
    case Kind::RatioInvalid:
        return tr("Le rapport des carreaux %1 n'est pas un nombre positif.").arg(e.arg(0));
    case Kind::NoReference:
        return tr("Aucune image de référence (sa taille est de %1 x %2 pixels).").arg(e.arg(0), e.arg(1));
    case Kind::BorderNegative:
        return tr("La bordure de %1 pixels est négative.").arg(e.arg(0));
    case Kind::NoPasses:
        return tr("Les carreaux variables demandent au moins une passe (%1 demandée).").arg(e.arg(0));
    case Kind::BlocksTooSmall:
        // Height comes first here: arg(0) fills the height, arg(1) the width and arg(2) the pass.
        return tr("Les blocs de %1 pixels de haut et %2 de large de la passe %3 sont trop petits : il leur faut au moins 4 pixels dans chaque sens.")
            .arg(e.arg(0), e.arg(1), e.arg(2));
    case Kind::TilesTooSmall:
        return tr("Les carreaux de %1 x %2 pixels de la passe %3 sont trop petits : il leur faut au moins 4 pixels dans chaque sens.")
            .arg(e.arg(0), e.arg(1), e.arg(2));
    case Kind::ReferenceSmallerThanBlock:
        return tr("L'image de référence de %1 x %2 pixels est plus petite qu'un bloc de %3 x %4 pixels.")
            .arg(e.arg(0), e.arg(1), e.arg(2), e.arg(3));
    case Kind::MosaicTooLarge:
        return tr("La mosaïque de %1 x %2 pixels est trop grande pour la mémoire disponible.").arg(e.arg(0), e.arg(1));
    case Kind::MosaicOverJpegLimit:
        return tr("La mosaïque ferait %1 x %2 pixels : une image JPEG ne peut dépasser %3 pixels de côté.")
            .arg(e.arg(0), e.arg(1), e.arg(2));
    case Kind::EmptyLibrary:
        return tr("La bibliothèque ne contient aucune image utilisable.");
    case Kind::OutputFolderMissing:
        return withReason(tr("Le dossier de destination %1 n'existe pas et ne peut pas être créé.").arg(path(e, 0)), e.arg(1));
    case Kind::OutputFolderNotFolder:
        return tr("La destination %1 n'est pas un dossier.").arg(path(e, 0));
    case Kind::OutputFolderNotWritable:
        return withReason(tr("Le dossier de destination %1 n'est pas accessible en écriture.").arg(path(e, 0)), e.arg(1));
    case Kind::MosaicWriteFailed:
        return withReason(tr("La mosaïque n'a pas pu être enregistrée sous %1.").arg(path(e, 0)), e.arg(1));
    case Kind::PageWriteFailed:
        return withReason(tr("La page web n'a pas pu être enregistrée sous %1.").arg(path(e, 0)), e.arg(1));
    case Kind::ZoomExportFailed:
        return withReason(tr("La page web zoomable n'a pas pu être enregistrée dans %1.").arg(path(e, 0)), e.arg(1));
    case Kind::OutputExists:
        return tr("Le fichier %1 existe déjà.").arg(path(e, 0));
    case Kind::PictureIsFolder:
        return tr("%1 est un dossier, pas un fichier image.").arg(path(e, 0));
    case Kind::PictureNotRegular:
        return tr("%1 n'est pas un fichier ordinaire (un périphérique, un tube ou une socket).").arg(path(e, 0));
    case Kind::PictureOverDecodeLimit:
        return tr("L'image %1 de %2 x %3 pixels dépasse la limite de décodage de %4 Mio.")
            .arg(path(e, 0), e.arg(1), e.arg(2), e.arg(3));
    case Kind::PrintSizeInvalid:
        // A size that does not fit the usual pattern comes back from printSize() unchanged, so the
        // user still sees the value that was refused.
        return tr("Le format d'impression %1 n'est pas valable : chaque côté doit être une longueur positive.").arg(printSize(e.arg(0)));
    case Kind::PrintResolutionOutOfRange:
        return tr("La résolution de %1 dpi n'est pas acceptée : elle doit aller de %2 à %3 dpi.")
            .arg(number(e.arg(0)), number(e.arg(1)), number(e.arg(2)));
    case Kind::PrintTileUnderPixel:
        return tr("Un carreau de %1 cm à %2 dpi ferait moins d'un pixel.").arg(number(e.arg(0)), number(e.arg(1)));
    case Kind::PrintTileOverPrint:
        return tr("Un carreau de %1 cm ne tient pas dans une impression de %2 : choisissez des carreaux plus petits.")
            .arg(number(e.arg(0)), printSize(e.arg(1)));
    case Kind::PrintOverLimit:
        // Only the print size and the resolution are put in the reader's number format; the pixel
        // counts are shown as the engine wrote them.
        return tr("Une impression de %1 à %2 dpi ferait %3 x %4 pixels : ce type de fichier ne peut dépasser %5 pixels de côté.")
            .arg(printSize(e.arg(0)), number(e.arg(1)), e.arg(2), e.arg(3), e.arg(4));
    case Kind::PrintBeyondReference:
        // The sentence names %4 and %5 before %3: arg(2) is the largest number of tiles the
        // reference allows, arg(3) and arg(4) are its size in pixels.
        return tr("Une impression de %1 demande %2 carreaux de côté, mais l'image de référence de %4 x %5 pixels n'en donne que %3 au plus : choisissez des carreaux plus grands ou un format plus petit.")
            .arg(printSize(e.arg(0)), e.arg(1), e.arg(2), e.arg(3), e.arg(4));
    case Kind::MosaicOverSideLimit:
        // Here too the last marker comes early: arg(3) names the file type and arg(2) is the limit
        // on a side.
        return tr("La mosaïque ferait %1 x %2 pixels : une image %4 ne peut dépasser %3 pixels de côté.")
            .arg(e.arg(0), e.arg(1), e.arg(2), e.arg(3));
    case Kind::UsesTooFew:
        // tr() itself replaces %n and picks the singular or plural from it, which is why arg(1) is
        // passed as an int and left out of the arg() call. With "10", "3" and "40", the text
        // speaks of 10 pictures, at most 3 uses each and 40 blocks: 30 places cannot fill them.
        return tr("Les %1 images de la bibliothèque, utilisées au plus %n fois chacune, ne peuvent pas remplir les %2 blocs.",
                  nullptr, e.arg(1).toInt())
            .arg(e.arg(0), e.arg(2));
    case Kind::MorePicturesThanBlocks:
        return tr("La bibliothèque contient %1 images pour %2 blocs : elles ne peuvent pas toutes être utilisées.")
            .arg(e.arg(0), e.arg(1));
    }
    // The switch has no default, so a kind without a case of its own ends here and shows its debug
    // text instead of an empty message.
    return tr("Erreur inconnue (%1).").arg(e.debugText());
}
