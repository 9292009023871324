<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The French texts are the sources themselves; this catalogue only gives the singular and plural
     forms of the texts that count something. -->
<TS version="2.1" language="fr" sourcelanguage="fr">
<context>
    <name>FenPrinc</name>
    <message numerus="yes">
        <source>Analyse annulée : %n dossiers restent à analyser (menu de la liste : « Analyser les dossiers non analysés »).</source>
        <translation>
            <numerusform>Analyse annulée : %n dossier reste à analyser (menu de la liste : « Analyser les dossiers non analysés »).</numerusform>
            <numerusform>Analyse annulée : %n dossiers restent à analyser (menu de la liste : « Analyser les dossiers non analysés »).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>La taille des carreaux a été automatiquement ajustée à %1 px pour que %n passes soient possibles.</source>
        <translation>
            <numerusform>La taille des carreaux a été automatiquement ajustée à %1 px pour que %n passe soit possible.</numerusform>
            <numerusform>La taille des carreaux a été automatiquement ajustée à %1 px pour que %n passes soient possibles.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n images tronquées, utilisées telles qu&apos;elles se décodent : %1</source>
        <translation>
            <numerusform>%n image tronquée, utilisée telle qu&apos;elle se décode : %1</numerusform>
            <numerusform>%n images tronquées, utilisées telles qu&apos;elles se décodent : %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n images illisibles pour l&apos;instant, laissées de côté : %1</source>
        <translation>
            <numerusform>%n image illisible pour l&apos;instant, laissée de côté : %1</numerusform>
            <numerusform>%n images illisibles pour l&apos;instant, laissées de côté : %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n images illisibles au moment du rendu, laissées de côté : %1</source>
        <translation>
            <numerusform>%n image illisible au moment du rendu, laissée de côté : %1</numerusform>
            <numerusform>%n images illisibles au moment du rendu, laissées de côté : %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>APropos</name>
    <message numerus="yes">
        <source>Vous avez réalisé %Ln rendus de mosaïque.</source>
        <translation>
            <numerusform>Vous avez réalisé %Ln rendu de mosaïque.</numerusform>
            <numerusform>Vous avez réalisé %Ln rendus de mosaïque.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ErrorText</name>
    <message numerus="yes">
        <source>Les %1 images de la bibliothèque, utilisées au plus %n fois chacune, ne peuvent pas remplir les %2 blocs.</source>
        <translation>
            <numerusform>Les %1 images de la bibliothèque, utilisées au plus %n fois chacune, ne peuvent pas remplir les %2 blocs.</numerusform>
            <numerusform>Les %1 images de la bibliothèque, utilisées au plus %n fois chacune, ne peuvent pas remplir les %2 blocs.</numerusform>
        </translation>
    </message>
</context>
</TS>
