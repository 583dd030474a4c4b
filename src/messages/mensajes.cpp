// The thirteen catalogue messages: one table of texts per message, in the
// languages that have their own wording, and one slot map that spreads those
// texts over the 41 language slots of a message record.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include "messages/mensajes.h"

#include "comun/marco.h"

namespace {

// A message's texts in the languages of its own. A null member means the
// message has no wording in that language; its slots then show the
// substitute's text (i_sustituto).
struct Textos {
  // Spain's text fills ten slots (0, 14-17 and 19-23) and also stands in for a missing es_archivo
  // or en, so every message must supply it. The messages below use designated initialisers, which
  // C++ requires in declaration order: moving a member here means moving it in each message. The
  // slots are not affected by such a move, because k_idioma_de_ranura refers to members by name.
  const char16_t *es;          // Spain
  const char16_t *fr;
  // Shown in slot 2, and in slot 3 when pt_pt is null, so it must not be null in a message that
  // leaves pt_pt out.
  const char16_t *pt_br;
  // Needed only where Portugal's wording differs from Brazil's, as with "ficheiro" against
  // "arquivo".
  const char16_t *pt_pt;
  const char16_t *ca;
  const char16_t *it;
  // Shown in slots 6, 7 and 24. Leave it null when Spain's text does not contain the word, and
  // those slots take es.
  const char16_t *es_archivo;  // Latin-American wording: "archivo" for "fichero"
  // Fills ten slots (8, 28, 29, 32, 34-38 and 40) and replaces most other missing languages, so a
  // change to this text shows in many places.
  const char16_t *en;
  const char16_t *gl;
  const char16_t *bg;
  const char16_t *ro;
  const char16_t *zh;          // Simplified
  const char16_t *de;
  const char16_t *ru;
  const char16_t *th;
  const char16_t *cs;
  const char16_t *hr;
  const char16_t *hu;
  const char16_t *pl;
  const char16_t *tr;
  const char16_t *ja;
};

using Idioma = const char16_t *Textos::*;

// The compact form of a message, with one pointer per wording. i_rellena expands it into the
// caller's record, where wordings are repeated across slots. It holds only pointers and a number,
// so the constants below can be built at compile time.
struct Mensaje {
  // Name and line travel as a pair: i_rellena passes them on unchanged as fichero_msg and
  // linea_msg.
  const char *fichero;
  int32_t linea;
  Textos textos;
};

// One "<", five digits and one ">" make 7 char16_t units. One constant serves all messages because
// each text starts with its own five-digit number in this form; a message with a longer or shorter
// number would need its own length.
constexpr int32_t k_longitud_id = 7;  // "<NNNNN>"

// The language each slot shows. Slots without a language of their own show
// another slot's text: 7 and 24 the Latin-American Spanish one, 14-17 and
// 19-23 Spain's, 28, 29, 32, 34-38 and 40 the English one.
constexpr Idioma k_idioma_de_ranura[MSGLOCAL_NUM_RANURAS] = {
    &Textos::es,         &Textos::fr, &Textos::pt_br, &Textos::pt_pt, &Textos::ca,
    &Textos::it,         &Textos::es_archivo,          // 5, 6
    &Textos::es_archivo, &Textos::en, &Textos::gl,     // 7, 8, 9
    &Textos::bg,         &Textos::ro, &Textos::zh, &Textos::de,
    &Textos::es,         &Textos::es, &Textos::es, &Textos::es,  // 14-17
    &Textos::ru,                                                 // 18
    &Textos::es,         &Textos::es, &Textos::es, &Textos::es, &Textos::es,  // 19-23
    &Textos::es_archivo,                                         // 24
    &Textos::th,         &Textos::cs, &Textos::hr,               // 25-27
    &Textos::en,         &Textos::en,                            // 28, 29
    &Textos::hu,         &Textos::pl, &Textos::en, &Textos::tr,  // 30-33
    &Textos::en,         &Textos::en, &Textos::en, &Textos::en, &Textos::en,  // 34-38
    &Textos::ja,         &Textos::en,                            // 39, 40
};

// Who speaks for a language that a message lacks: Portugal borrows Brazil's
// wording, the Latin-American slot Spain's (a text without "fichero" is the
// same in both), English Spain's, every other language English.
constexpr Idioma i_sustituto(Idioma i) {
  // Portugal must be tested before the general case at the end, or a missing pt_pt would show
  // English instead of Brazil's text.
  if (i == &Textos::pt_pt) return &Textos::pt_br;
  // Spanish and English cover for each other: en falls back to es here, and es falls through to en
  // below. That is no loop, since i_rellena asks for a substitute once per slot and does not look
  // up the substitute's own substitute.
  if (i == &Textos::es_archivo || i == &Textos::en) return &Textos::es;
  // The general case, which also takes in pt_br and es. For example, a message without th shows
  // its English text in slot 25.
  return &Textos::en;
}

// The name matters: ZZ_MENSAJE builds k_53986 from the bare number, so the constant, the "<53986>"
// prefix and the catalogue entry must all carry the same one. Spain's text has no "fichero", so
// es_archivo is null and slots 6, 7 and 24 get the es pointer. The single %s is the network
// resource, placed last in every wording.
constexpr Mensaje k_53986{
    .fichero = "zuzive.msg",
    .linea = 4,
    .textos = {
        .es = u"<53986>Error al Acceder al Recurso de Red: %s",
        .fr = u"<53986>Erreur d'accès à la ressource réseau : %s",
        .pt_br = u"<53986>Erro ao acessar o recurso de rede: %s",
        .pt_pt = u"<53986>Erro ao aceder ao recurso de rede: %s",
        .ca = u"<53986>Error en accedir al recurs de xarxa: %s",
        .it = u"<53986>Errore di accesso alla risorsa di rete: %s",
        .es_archivo = nullptr,
        .en = u"<53986>Error accessing network resource: %s",
        .gl = u"<53986>Erro ao acceder ao recurso de rede: %s",
        .bg = u"<53986>Грешка при достъпа до мрежовия ресурс: %s",
        .ro = u"<53986>Eroare la accesarea resursei de rețea: %s",
        .zh = u"<53986>访问网络资源时错误：%s",
        .de = u"<53986>Fehler beim Zugriff auf die Netzwerkressource: %s",
        .ru = u"<53986>Ошибка доступа к сетевому ресурсу: %s",
        .th = u"<53986>มีข้อผิดพลาดในการเข้าถึงทรัพยากรเครือข่าย: %s",
        .cs = u"<53986>Chyba při přístupu k síťovému prostředku: %s",
        .hr = u"<53986>Greška pri pristupu mrežnom resursu: %s",
        .hu = u"<53986>Hiba a hálózati erőforrás elérésekor: %s",
        .pl = u"<53986>Błąd dostępu do zasobu sieciowego: %s",
        .tr = u"<53986>Ağ kaynağına erişilirken hata oluştu: %s",
        .ja = u"<53986>ネットワークリソースへのアクセス中にエラーが発生しました: %s",
    }};

// Two members are null here. Slot 3 shows Brazil's text through pt_br, and slots 6, 7 and 24 show
// Spain's. The placeholder is %c, so the argument is a single character for the disk and not a
// string, unlike the %s of the other one-argument messages. It falls mid-sentence in German,
// Chinese and Hungarian, which is why the whole sentence is stored per language and not a prefix
// to which the disk is appended.
constexpr Mensaje k_53987{
    .fichero = "zuzive.msg",
    .linea = 51,
    .textos = {
        .es = u"<53987>No queda espacio libre en el disco %c",
        .fr = u"<53987>Il n'y a plus d'espace libre sur le disque %c",
        .pt_br = u"<53987>Não há espaço livre na unidade %c",
        .pt_pt = nullptr,
        .ca = u"<53987>No queda espai lliure al disc %c",
        .it = u"<53987>Non c'è più spazio libero sul disco %c",
        .es_archivo = nullptr,
        .en = u"<53987>There is no free space in disk %c",
        .gl = u"<53987>Non queda espazo libre no disco %c",
        .bg = u"<53987>Няма свободно място на диск %c",
        .ro = u"<53987>Nu mai există spațiu liber pe discul %c",
        .zh = u"<53987>磁盘 %c 上没有可用空间",
        .de = u"<53987>Auf dem Laufwerk %c ist kein Speicherplatz mehr frei",
        .ru = u"<53987>На диске %c не осталось свободного места",
        .th = u"<53987>ไม่มีพื้นที่ว่างเหลือในดิสก์ %c",
        .cs = u"<53987>Na disku %c není žádné volné místo",
        .hr = u"<53987>Na disku %c nema slobodnog prostora",
        .hu = u"<53987>Nincs több szabad hely a(z) %c lemezen",
        .pl = u"<53987>Brak wolnego miejsca na dysku %c",
        .tr = u"<53987>Disk %c üzerinde boş alan kalmadı",
        .ja = u"<53987>ディスク %c に空き容量がありません",
    }};

// Takes four arguments: file, opening mode, module and line. The placeholders carry no position
// numbers, so each translation has to keep them in this order, even where its grammar would prefer
// another; swapping a %s with the %d would make the formatter read an argument as the wrong type.
// The second argument has to read well in two kinds of sentence: Spanish and English treat it as a
// purpose ("para %s", "to %s"), while French, German and others treat it as a mode name ("en mode
// %s", "im Modus %s").
constexpr Mensaje k_53988{
    .fichero = "zuzive.msg",
    .linea = 98,
    .textos = {
        .es = u"<53988>Error ABRIENDO fichero %s para %s (módulo:%s, línea:%d)",
        .fr = u"<53988>Erreur en OUVRANT le fichier %s en mode %s (module:%s, ligne:%d)",
        .pt_br = u"<53988>Erro ABRINDO arquivo %s no modo %s (módulo:%s, linha:%d)",
        .pt_pt = u"<53988>Erro A ABRIR ficheiro %s no modo %s (módulo:%s, linha:%d)",
        .ca = u"<53988>Error OBRINT fitxer %s en mode %s (mòdul:%s, línia:%d)",
        .it = u"<53988>Errore APRENDO il file %s in modalità %s (modulo:%s, riga:%d)",
        .es_archivo = u"<53988>Error ABRIENDO archivo %s para %s (módulo:%s, línea:%d)",
        .en = u"<53988>Error OPENING file %s to %s (module:%s, line:%d)",
        .gl = u"<53988>Erro ABRINDO ficheiro %s no modo %s (módulo:%s, liña:%d)",
        .bg = u"<53988>Грешка при ОТВАРЯНЕТО на файла %s в режим %s (модул:%s, ред:%d)",
        .ro = u"<53988>Eroare la deschiderea fișierului %s în modul %s (modul:%s, linia:%d)",
        .zh = u"<53988>打开文件 %s（模式 %s）时错误（模块：%s，行：%d）",
        .de = u"<53988>Fehler beim ÖFFNEN der Datei %s im Modus %s (Modul:%s, Zeile:%d)",
        .ru = u"<53988>Ошибка при ОТКРЫТИИ файла %s в режиме %s (модуль:%s, строка:%d)",
        .th = u"<53988>มีข้อผิดพลาดในการเปิดไฟล์ %s ในโหมด %s (โมดูล:%s, บรรทัด:%d)",
        .cs = u"<53988>Chyba při OTEVÍRÁNÍ souboru %s v režimu %s (modul:%s, řádek:%d)",
        .hr = u"<53988>Greška u OTVARANJU datoteke %s u načinu %s (modul:%s, redak:%d)",
        .hu = u"<53988>Hiba a(z) %s fájl megnyitásakor %s módban (modul:%s, sor:%d)",
        .pl = u"<53988>Błąd przy otwieraniu pliku %s w trybie %s (moduł:%s, wiersz:%d)",
        .tr = u"<53988> %s dosyasını %s'ye AÇMA işleminde hata oluştu (modül:%s, satır:%d)",
        .ja = u"<53988>ファイル %s をモード %s で開く際にエラーが発生しました (モジュール:%s, 行:%d)",
    }};

// The order is two numbers and then the file: the offset, a second number in parentheses, and the
// name. Turkish and Japanese keep the file last by setting it apart from the main clause, after
// "dosya:" or in closing parentheses. A rewording that moved the name forward would read naturally
// but would no longer match the arguments.
constexpr Mensaje k_53989{
    .fichero = "zuzive.msg",
    .linea = 147,
    .textos = {
        .es = u"<53989>Error de POSICIONAMIENTO en offset %d (%d) en fichero %s",
        .fr = u"<53989>Erreur de POSITIONNEMENT au décalage %d (%d) dans le fichier %s",
        .pt_br = u"<53989>Erro de POSICIONAMENTO no deslocamento %d (%d) no arquivo %s",
        .pt_pt = u"<53989>Erro de POSICIONAMENTO no deslocamento %d (%d) no ficheiro %s",
        .ca = u"<53989>Error de POSICIONAMENT al desplaçament %d (%d) al fitxer %s",
        .it = u"<53989>Errore di POSIZIONAMENTO all'offset %d (%d) nel file %s",
        .es_archivo = u"<53989>Error de POSICIONAMIENTO en offset %d (%d) en archivo %s",
        .en = u"<53989>Error in POSITIONING in offset %d (%d) in file %s",
        .gl = u"<53989>Erro de POSICIONAMENTO no desprazamento %d (%d) no ficheiro %s",
        .bg = u"<53989>Грешка при ПОЗИЦИОНИРАНЕТО на отместване %d (%d) във файла %s",
        .ro = u"<53989>Eroare la poziționarea pe deplasamentul %d (%d) în fișierul %s",
        .zh = u"<53989>在偏移量 %d (%d) 处定位文件 %s 时错误",
        .de = u"<53989>Fehler beim POSITIONIEREN auf Offset %d (%d) in der Datei %s",
        .ru = u"<53989>Ошибка ПОЗИЦИОНИРОВАНИЯ на смещение %d (%d) в файле %s",
        .th = u"<53989>มีข้อผิดพลาดในการกำหนดตำแหน่งที่ออฟเซ็ต %d (%d) ในไฟล์ %s",
        .cs = u"<53989>Chyba při NASTAVENÍ POZICE na posun %d (%d) v souboru %s",
        .hr = u"<53989>Greška u POZICIONIRANJU na pomak %d (%d) u datoteci %s",
        .hu = u"<53989>Hiba a(z) %d (%d) eltolásra történő pozicionáláskor a(z) %s fájlban",
        .pl = u"<53989>Błąd przy pozycjonowaniu na przesunięcie %d (%d) w pliku %s",
        .tr = u"<53989>%d (%d) konumuna KONUMLANDIRMA sırasında hata oluştu, dosya: %s",
        .ja = u"<53989>オフセット %d (%d) への位置決め中にエラーが発生しました (ファイル %s)",
    }};

// Takes five arguments: element count, element size, file, module and line. NULL is plain text in
// the sentence, naming the destination of the read, and takes no argument. Because the count and
// the size are both %d, exchanging them in a translation would go unnoticed by any type check and
// simply report wrong figures.
constexpr Mensaje k_53990{
    .fichero = "zuzive.msg",
    .linea = 194,
    .textos = {
        .es = u"<53990>Error LEYENDO %d elementos de tamaño %d en fichero %s a NULL (módulo:%s, línea:%d)",
        .fr = u"<53990>Erreur en LISANT %d éléments de taille %d dans le fichier %s vers NULL (module:%s, ligne:%d)",
        .pt_br = u"<53990>Erro LENDO %d elementos de tamanho %d no arquivo %s para NULL (módulo:%s, linha:%d)",
        .pt_pt = u"<53990>Erro A LER %d elementos de tamanho %d no ficheiro %s para NULL (módulo:%s, linha:%d)",
        .ca = u"<53990>Error LLEGINT %d elements de mida %d al fitxer %s a NULL (mòdul:%s, línia:%d)",
        .it = u"<53990>Errore LEGGENDO %d elementi di dimensione %d nel file %s in NULL (modulo:%s, riga:%d)",
        .es_archivo = u"<53990>Error LEYENDO %d elementos de tamaño %d en archivo %s a NULL (módulo:%s, línea:%d)",
        .en = u"<53990>Error READING %d elements of size %d in file %s to NULL (module:%s, line:%d)",
        .gl = u"<53990>Erro LENDO %d elementos de tamaño %d no ficheiro %s a NULL (módulo:%s, liña:%d)",
        .bg = u"<53990>Грешка при ЧЕТЕНЕТО на %d елемента с размер %d от файла %s в NULL (модул:%s, ред:%d)",
        .ro = u"<53990>Eroare la citirea a %d elemente de dimensiune %d din fișierul %s în NULL (modul:%s, linia:%d)",
        .zh = u"<53990>读取 %d 个大小为 %d 的元素时错误，文件 %s，目标为 NULL（模块：%s，行：%d）",
        .de = u"<53990>Fehler beim LESEN von %d Elementen der Größe %d in der Datei %s nach NULL (Modul:%s, Zeile:%d)",
        .ru = u"<53990>Ошибка при ЧТЕНИИ %d элементов размера %d в файле %s в NULL (модуль:%s, строка:%d)",
        .th = u"<53990>มีข้อผิดพลาดในการอ่าน %d องค์ประกอบขนาด %d ในไฟล์ %s ไปยัง NULL (โมดูล:%s, บรรทัด:%d)",
        .cs = u"<53990>Chyba při ČTENÍ %d prvků velikosti %d v souboru %s do NULL (modul:%s, řádek:%d)",
        .hr = u"<53990>Greška u ČITANJU %d elemenata veličine %d u datoteci %s u NULL (modul:%s, redak:%d)",
        .hu = u"<53990>Hiba %d darab %d méretű elem olvasásakor a(z) %s fájlban NULL-ba (modul:%s, sor:%d)",
        .pl = u"<53990>Błąd przy odczycie %d elementów o rozmiarze %d w pliku %s do NULL (moduł:%s, wiersz:%d)",
        .tr = u"<53990>%d adet %d boyutlu öğe OKUNURKEN hata oluştu, dosya %s, hedef NULL (modül:%s, satır:%d)",
        .ja = u"<53990>%d 個のサイズ %d の要素の読み込み中にエラーが発生しました (ファイル %s、読み込み先 NULL) (モジュール:%s, 行:%d)",
    }};

constexpr Mensaje k_53991{
    .fichero = "zuzive.msg",
    .linea = 258,
    .textos = {
        .es = u"<53991>Error LEYENDO %d elementos de tamaño %d en fichero %s (%d leídos) (módulo:%s, línea:%d)",
        .fr = u"<53991>Erreur en LISANT %d éléments de taille %d dans le fichier %s (%d lus) (module:%s, ligne:%d)",
        .pt_br = u"<53991>Erro LENDO %d elementos de tamanho %d no arquivo %s (%d lidos) (módulo:%s, linha:%d)",
        .pt_pt = u"<53991>Erro A LER %d elementos de tamanho %d no ficheiro %s (%d lidos) (módulo:%s, linha:%d)",
        .ca = u"<53991>Error LLEGINT %d elements de mida %d al fitxer %s (%d llegits) (mòdul:%s, línia:%d)",
        .it = u"<53991>Errore LEGGENDO %d elementi di dimensione %d nel file %s (%d letti) (modulo:%s, riga:%d)",
        .es_archivo = u"<53991>Error LEYENDO %d elementos de tamaño %d en archivo %s (%d leídos) (módulo:%s, línea:%d)",
        .en = u"<53991>Error READING %d elements of size %d in file %s (%d read) (module:%s, line:%d)",
        .gl = u"<53991>Erro LENDO %d elementos de tamaño %d no ficheiro %s (%d lidos) (módulo:%s, liña:%d)",
        .bg = u"<53991>Грешка при ЧЕТЕНЕТО на %d елемента с размер %d от файла %s (%d прочетени) (модул:%s, ред:%d)",
        .ro = u"<53991>Eroare la citirea a %d elemente de dimensiune %d din fișierul %s (%d citite) (modul:%s, linia:%d)",
        .zh = u"<53991>读取 %d 个大小为 %d 的元素时错误，文件 %s（已读取 %d）（模块：%s，行：%d）",
        .de = u"<53991>Fehler beim LESEN von %d Elementen der Größe %d in der Datei %s (%d gelesen) (Modul:%s, Zeile:%d)",
        .ru = u"<53991>Ошибка при ЧТЕНИИ %d элементов размера %d в файле %s (прочитано %d) (модуль:%s, строка:%d)",
        .th = u"<53991>มีข้อผิดพลาดในการอ่าน %d องค์ประกอบขนาด %d ในไฟล์ %s (อ่านได้ %d) (โมดูล:%s, บรรทัด:%d)",
        .cs = u"<53991>Chyba při ČTENÍ %d prvků velikosti %d v souboru %s (přečteno %d) (modul:%s, řádek:%d)",
        .hr = u"<53991>Greška u ČITANJU %d elemenata veličine %d u datoteci %s (pročitano %d) (modul:%s, redak:%d)",
        .hu = u"<53991>Hiba %d darab %d méretű elem olvasásakor a(z) %s fájlban (%d beolvasva) (modul:%s, sor:%d)",
        .pl = u"<53991>Błąd przy odczycie %d elementów o rozmiarze %d w pliku %s (odczytano %d) (moduł:%s, wiersz:%d)",
        .tr = u"<53991>%d adet %d boyutlu öğe OKUNURKEN hata oluştu, dosya %s (%d okundu) (modül:%s, satır:%d)",
        .ja = u"<53991>%d 個のサイズ %d の要素の読み込み中にエラーが発生しました (ファイル %s、%d 個読み込み済み) (モジュール:%s, 行:%d)",
    }};

// The write counterpart of 53990, with the same five arguments in the same order. Here NULL names
// the source of the data, so translations need a word for "from" where 53990 has one for "to":
// "depuis NULL" against "vers NULL" in French, "aus NULL" against "nach NULL" in German. Keep that
// difference when copying text between the two.
constexpr Mensaje k_53992{
    .fichero = "zuzive.msg",
    .linea = 324,
    .textos = {
        .es = u"<53992>Error ESCRIBIENDO %d elementos de tamaño %d en fichero %s de NULL (módulo:%s, línea:%d)",
        .fr = u"<53992>Erreur en ÉCRIVANT %d éléments de taille %d dans le fichier %s depuis NULL (module:%s, ligne:%d)",
        .pt_br = u"<53992>Erro ESCREVENDO %d elementos de tamanho %d no arquivo %s a partir de NULL (módulo:%s, linha:%d)",
        .pt_pt = u"<53992>Erro A ESCREVER %d elementos de tamanho %d no ficheiro %s a partir de NULL (módulo:%s, linha:%d)",
        .ca = u"<53992>Error ESCRIVINT %d elements de mida %d al fitxer %s des de NULL (mòdul:%s, línia:%d)",
        .it = u"<53992>Errore SCRIVENDO %d elementi di dimensione %d nel file %s da NULL (modulo:%s, riga:%d)",
        .es_archivo = u"<53992>Error ESCRIBIENDO %d elementos de tamaño %d en archivo %s de NULL (módulo:%s, línea:%d)",
        .en = u"<53992>Error WRITING %d elements of size %d in file %s from NULL (module:%s, line:%d)",
        .gl = u"<53992>Erro ESCRIBINDO %d elementos de tamaño %d no ficheiro %s desde NULL (módulo:%s, liña:%d)",
        .bg = u"<53992>Грешка при ЗАПИСВАНЕТО на %d елемента с размер %d във файла %s от NULL (модул:%s, ред:%d)",
        .ro = u"<53992>Eroare la scrierea a %d elemente de dimensiune %d în fișierul %s din NULL (modul:%s, linia:%d)",
        .zh = u"<53992>写入 %d 个大小为 %d 的元素时错误，文件 %s，来源为 NULL（模块：%s，行：%d）",
        .de = u"<53992>Fehler beim SCHREIBEN von %d Elementen der Größe %d in die Datei %s aus NULL (Modul:%s, Zeile:%d)",
        .ru = u"<53992>Ошибка при ЗАПИСИ %d элементов размера %d в файл %s из NULL (модуль:%s, строка:%d)",
        .th = u"<53992>มีข้อผิดพลาดในการเขียน %d องค์ประกอบขนาด %d ลงในไฟล์ %s จาก NULL (โมดูล:%s, บรรทัด:%d)",
        .cs = u"<53992>Chyba při ZÁPISU %d prvků velikosti %d do souboru %s z NULL (modul:%s, řádek:%d)",
        .hr = u"<53992>Greška u PISANJU %d elemenata veličine %d u datoteku %s iz NULL (modul:%s, redak:%d)",
        .hu = u"<53992>Hiba %d darab %d méretű elem írásakor a(z) %s fájlba NULL-ból (modul:%s, sor:%d)",
        .pl = u"<53992>Błąd przy zapisie %d elementów o rozmiarze %d do pliku %s z NULL (moduł:%s, wiersz:%d)",
        .tr = u"<53992>%d adet %d boyutlu öğe YAZILIRKEN hata oluştu, dosya %s, kaynak NULL (modül:%s, satır:%d)",
        .ja = u"<53992>%d 個のサイズ %d の要素の書き込み中にエラーが発生しました (ファイル %s、書き込み元 NULL) (モジュール:%s, 行:%d)",
    }};

// Takes the same five arguments as 53992, and only the mention of NULL is gone. It is not a mirror
// of 53991: there is no count of elements written, so an argument list made for 53991 does not
// fit, as its fourth value is a number where this text expects the module string.
constexpr Mensaje k_53993{
    .fichero = "zuzive.msg",
    .linea = 388,
    .textos = {
        .es = u"<53993>Error ESCRIBIENDO %d elementos de tamaño %d en fichero %s (módulo:%s, línea:%d)",
        .fr = u"<53993>Erreur en ÉCRIVANT %d éléments de taille %d dans le fichier %s (module:%s, ligne:%d)",
        .pt_br = u"<53993>Erro ESCREVENDO %d elementos de tamanho %d no arquivo %s (módulo:%s, linha:%d)",
        .pt_pt = u"<53993>Erro A ESCREVER %d elementos de tamanho %d no ficheiro %s (módulo:%s, linha:%d)",
        .ca = u"<53993>Error ESCRIVINT %d elements de mida %d al fitxer %s (mòdul:%s, línia:%d)",
        .it = u"<53993>Errore SCRIVENDO %d elementi di dimensione %d nel file %s (modulo:%s, riga:%d)",
        .es_archivo = u"<53993>Error ESCRIBIENDO %d elementos de tamaño %d en archivo %s (módulo:%s, línea:%d)",
        .en = u"<53993>Error WRITING %d elements of size %d in file %s (module:%s, line:%d)",
        .gl = u"<53993>Erro ESCRIBINDO %d elementos de tamaño %d no ficheiro %s (módulo:%s, liña:%d)",
        .bg = u"<53993>Грешка при ЗАПИСВАНЕТО на %d елемента с размер %d във файла %s (модул:%s, ред:%d)",
        .ro = u"<53993>Eroare la scrierea a %d elemente de dimensiune %d în fișierul %s (modul:%s, linia:%d)",
        .zh = u"<53993>写入 %d 个大小为 %d 的元素时错误，文件 %s（模块：%s，行：%d）",
        .de = u"<53993>Fehler beim SCHREIBEN von %d Elementen der Größe %d in die Datei %s (Modul:%s, Zeile:%d)",
        .ru = u"<53993>Ошибка при ЗАПИСИ %d элементов размера %d в файл %s (модуль:%s, строка:%d)",
        .th = u"<53993>มีข้อผิดพลาดในการเขียน %d องค์ประกอบขนาด %d ลงในไฟล์ %s (โมดูล:%s, บรรทัด:%d)",
        .cs = u"<53993>Chyba při ZÁPISU %d prvků velikosti %d do souboru %s (modul:%s, řádek:%d)",
        .hr = u"<53993>Greška u PISANJU %d elemenata veličine %d u datoteku %s (modul:%s, redak:%d)",
        .hu = u"<53993>Hiba %d darab %d méretű elem írásakor a(z) %s fájlba (modul:%s, sor:%d)",
        .pl = u"<53993>Błąd przy zapisie %d elementów o rozmiarze %d do pliku %s (moduł:%s, wiersz:%d)",
        .tr = u"<53993>%d adet %d boyutlu öğe YAZILIRKEN hata oluştu, dosya %s (modül:%s, satır:%d)",
        .ja = u"<53993>%d 個のサイズ %d の要素の書き込み中にエラーが発生しました (ファイル %s) (モジュール:%s, 行:%d)",
    }};

// Has no placeholders, so the text is complete as it stands and does not say which file failed to
// close. Spain's wording contains "fichero", so es_archivo has its own text here, unlike in 53986
// and 53987.
constexpr Mensaje k_53994{
    .fichero = "zuzive.msg",
    .linea = 440,
    .textos = {
        .es = u"<53994>Error CERRANDO fichero",
        .fr = u"<53994>Erreur en FERMANT le fichier",
        .pt_br = u"<53994>Erro FECHANDO arquivo",
        .pt_pt = u"<53994>Erro A FECHAR ficheiro",
        .ca = u"<53994>Error TANCANT fitxer",
        .it = u"<53994>Errore CHIUDENDO il file",
        .es_archivo = u"<53994>Error CERRANDO archivo",
        .en = u"<53994>Error CLOSING file",
        .gl = u"<53994>Erro PECHANDO ficheiro",
        .bg = u"<53994>Грешка при ЗАТВАРЯНЕТО на файла",
        .ro = u"<53994>Eroare la închiderea fișierului",
        .zh = u"<53994>关闭文件时错误",
        .de = u"<53994>Fehler beim SCHLIESSEN der Datei",
        .ru = u"<53994>Ошибка при ЗАКРЫТИИ файла",
        .th = u"<53994>มีข้อผิดพลาดในการปิดไฟล์",
        .cs = u"<53994>Chyba při ZAVÍRÁNÍ souboru",
        .hr = u"<53994>Greška u ZATVARANJU datoteke",
        .hu = u"<53994>Hiba a fájl bezárásakor",
        .pl = u"<53994>Błąd przy zamykaniu pliku",
        .tr = u"<53994>Dosya KAPATILIRKEN hata oluştu",
        .ja = u"<53994>ファイルを閉じる際にエラーが発生しました",
    }};

// The one message whose fichero is "ficheros.msg". Its linea of 52 belongs to that file, which is
// why it breaks the rising sequence of the neighbouring messages, 440 before it and 488 after it.
// Numbers in linea can be compared only between messages with the same fichero.
constexpr Mensaje k_53995{
    .fichero = "ficheros.msg",
    .linea = 52,
    .textos = {
        .es = u"<53995>Error leyendo fichero",
        .fr = u"<53995>Erreur de lecture du fichier",
        .pt_br = u"<53995>Erro lendo arquivo",
        .pt_pt = u"<53995>Erro a ler ficheiro",
        .ca = u"<53995>Error llegint fitxer",
        .it = u"<53995>Errore leggendo il file",
        .es_archivo = u"<53995>Error leyendo archivo",
        .en = u"<53995>Error reading file",
        .gl = u"<53995>Erro lendo ficheiro",
        .bg = u"<53995>Грешка при четенето на файла",
        .ro = u"<53995>Eroare la citirea fișierului",
        .zh = u"<53995>读取文件时错误",
        .de = u"<53995>Fehler beim Lesen der Datei",
        .ru = u"<53995>Ошибка при чтении файла",
        .th = u"<53995>มีข้อผิดพลาดในการอ่านไฟล์",
        .cs = u"<53995>Chyba při čtení souboru",
        .hr = u"<53995>Greška u čitanju datoteke",
        .hu = u"<53995>Hiba a fájl olvasásakor",
        .pl = u"<53995>Błąd przy odczycie pliku",
        .tr = u"<53995>Dosya okunurken hata oluştu",
        .ja = u"<53995>ファイルの読み込み中にエラーが発生しました",
    }};

// Thai, Czech, Croatian and Hungarian are null, so slots 25, 26, 27 and 30 all show "<53996>Error
// writing in file". Following slot 25: the map gives th, its text is null, i_sustituto(th) returns
// en, and the English pointer is stored. Supplying one of these texts later changes just that
// language's slot; neither the map nor i_rellena needs touching.
constexpr Mensaje k_53996{
    .fichero = "zuzive.msg",
    .linea = 488,
    .textos = {
        .es = u"<53996>Error escribiendo en fichero",
        .fr = u"<53996>Erreur d'écriture dans le fichier",
        .pt_br = u"<53996>Erro escrevendo no arquivo",
        .pt_pt = u"<53996>Erro a escrever no ficheiro",
        .ca = u"<53996>Error escrivint al fitxer",
        .it = u"<53996>Errore scrivendo nel file",
        .es_archivo = u"<53996>Error escribiendo en archivo",
        .en = u"<53996>Error writing in file",
        .gl = u"<53996>Erro escribindo no ficheiro",
        .bg = u"<53996>Грешка при записа във файла",
        .ro = u"<53996>Eroare la scrierea în fișier",
        .zh = u"<53996>写入文件时错误",
        .de = u"<53996>Fehler beim Schreiben in die Datei",
        .ru = u"<53996>Ошибка при записи в файл",
        .th = nullptr,
        .cs = nullptr,
        .hr = nullptr,
        .hu = nullptr,
        .pl = u"<53996>Błąd przy zapisie do pliku",
        .tr = u"<53996>Dosyaya yazılırken hata oluştu",
        .ja = u"<53996>ファイルへの書き込み中にエラーが発生しました",
    }};

// The short form of a position error, without arguments; 53989 is the one that reports the offset
// and the file. Both pairs of regional texts are given, because the word for "file" differs in
// each: "fichero" and "archivo" in Spanish, "arquivo" and "ficheiro" in Portuguese.
constexpr Mensaje k_53997{
    .fichero = "zuzive.msg",
    .linea = 526,
    .textos = {
        .es = u"<53997>Error en la posición del fichero",
        .fr = u"<53997>Erreur dans la position du fichier",
        .pt_br = u"<53997>Erro na posição do arquivo",
        .pt_pt = u"<53997>Erro na posição do ficheiro",
        .ca = u"<53997>Error en la posició del fitxer",
        .it = u"<53997>Errore nella posizione del file",
        .es_archivo = u"<53997>Error en la posición del archivo",
        .en = u"<53997>Error in the position of the file",
        .gl = u"<53997>Erro na posición do ficheiro",
        .bg = u"<53997>Грешка в позицията на файла",
        .ro = u"<53997>Eroare la poziția în fișier",
        .zh = u"<53997>文件位置错误",
        .de = u"<53997>Fehler bei der Position in der Datei",
        .ru = u"<53997>Ошибка позиции в файле",
        .th = u"<53997>มีข้อผิดพลาดในตำแหน่งของไฟล์",
        .cs = u"<53997>Chyba pozice v souboru",
        .hr = u"<53997>Greška u položaju datoteke",
        .hu = u"<53997>Hiba a fájl pozíciójában",
        .pl = u"<53997>Błąd pozycji w pliku",
        .tr = u"<53997>Dosya konumunda hata oluştu",
        .ja = u"<53997>ファイルの位置でエラーが発生しました",
    }};

// Unlike the others, this announces something about to happen and does not report a problem, so
// the wordings are in the future and have no word for "error". The quotes around %s are part of
// the text, so the argument is the bare directory name. "directorio" serves both Spanish variants
// and es_archivo stays null, while Portugal keeps its own text for the different future form, "vai
// ser criado".
constexpr Mensaje k_53998{
    .fichero = "zuzive.msg",
    .linea = 573,
    .textos = {
        .es = u"<53998>Se va a crear el directorio '%s'.",
        .fr = u"<53998>Le répertoire '%s' va être créé.",
        .pt_br = u"<53998>O diretório '%s' será criado.",
        .pt_pt = u"<53998>O diretório '%s' vai ser criado.",
        .ca = u"<53998>Es crearà el directori '%s'.",
        .it = u"<53998>Verrà creata la directory '%s'.",
        .es_archivo = nullptr,
        .en = u"<53998>The directory '%s' will be created.",
        .gl = u"<53998>Vaise crear o directorio '%s'.",
        .bg = u"<53998>Ще бъде създадена директорията '%s'.",
        .ro = u"<53998>Se va crea directorul '%s'.",
        .zh = u"<53998>将创建目录 '%s'。",
        .de = u"<53998>Das Verzeichnis '%s' wird erstellt.",
        .ru = u"<53998>Будет создан каталог '%s'.",
        .th = u"<53998>จะสร้างไดเรกทอรี '%s'",
        .cs = u"<53998>Bude vytvořen adresář '%s'.",
        .hr = u"<53998>Stvorit će se direktorij '%s'.",
        .hu = u"<53998>Létrejön a(z) '%s' könyvtár.",
        .pl = u"<53998>Zostanie utworzony katalog '%s'.",
        .tr = u"<53998>'%s' dizini oluşturulacak.",
        .ja = u"<53998>ディレクトリ '%s' を作成します。",
    }};

// Writes the same fields on every call, so a record can be reused for another message without
// clearing it first. What it stores in the slots are pointers to string literals, which last as
// long as the program; the owner of the record has no text to free.
void i_rellena(const Mensaje &msg, msglocal_t &m) {
  m.fichero_msg = msg.fichero;
  m.linea_msg = msg.linea;
  m.longitud_id = k_longitud_id;
  for (int r = 0; r < MSGLOCAL_NUM_RANURAS; ++r) {
    // The member pointer selects a language without a switch: the same idioma first picks the text
    // and then, if that is null, drives the choice of substitute.
    const Idioma idioma = k_idioma_de_ranura[r];
    const char16_t *texto = msg.textos.*idioma;
    // The substitute is not checked for null. The rule that keeps all slots filled is that es, en
    // and pt_br are present in every message, as they are in all thirteen above. If es and
    // es_archivo were both missing, slots 6, 7 and 24 would hold null and look like the end of the
    // list.
    m.textos[r] = texto ? texto : msg.textos.*i_sustituto(idioma);
  }
  // The terminator sits just past the last language, at index 41, so textos in the record needs
  // room for 42 pointers. A reader can then stop at the first null without knowing the number of
  // slots, which works only while no earlier slot is null.
  m.textos[MSGLOCAL_NUM_RANURAS] = nullptr;
}

}  // namespace

// Pastes the number into both names, so ZZ_MENSAJE(53986) defines msg_53986, which fills the
// record from k_53986. A number without its constant fails to compile. The C linkage keeps the
// function name unmangled, and it also means the macro can be used only at namespace scope. If
// ZZ_NO_NULO(m) is false the function returns without filling anything, and being void it gives
// the caller no sign of that.
#define ZZ_MENSAJE(id) \
  extern "C" void msg_##id(msglocal_t *m) { \
    if (ZZ_NO_NULO(m)) i_rellena(k_##id, *m); \
  }

// These lines stand outside the unnamed namespace, so the functions are visible to other modules
// while the constants they read stay private to this one.
ZZ_MENSAJE(53986)
ZZ_MENSAJE(53987)
ZZ_MENSAJE(53988)
ZZ_MENSAJE(53989)
ZZ_MENSAJE(53990)
ZZ_MENSAJE(53991)
ZZ_MENSAJE(53992)
ZZ_MENSAJE(53993)
ZZ_MENSAJE(53994)
ZZ_MENSAJE(53995)
ZZ_MENSAJE(53996)
ZZ_MENSAJE(53997)
ZZ_MENSAJE(53998)

namespace zuzive::detail {
// Pairs each number with the function that fills its record, in ascending order. The number is
// written twice per entry, and the compiler does not check that the two agree. A new message needs
// its k_ constant, a ZZ_MENSAJE line, an entry here and a larger array size: an extra entry
// without the new size does not compile, whereas a size raised without an entry leaves a last
// element with number 0 and a null function. The doubled braces are for std::array and the plain
// array inside it.
const std::array<mensaje_catalogo, 13> k_catalogo{{
    {53986, msg_53986}, {53987, msg_53987}, {53988, msg_53988}, {53989, msg_53989},
    {53990, msg_53990}, {53991, msg_53991}, {53992, msg_53992}, {53993, msg_53993},
    {53994, msg_53994}, {53995, msg_53995}, {53996, msg_53996}, {53997, msg_53997},
    {53998, msg_53998},
}};
}  // namespace zuzive::detail
