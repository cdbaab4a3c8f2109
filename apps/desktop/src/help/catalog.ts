// The in-app help center's articles, written for this program in both languages.
import { tr as trMessages } from '@velmora/shared';
import type { DesktopLocale } from '../i18n/locale';
import type { Route } from '../store/nav';

export type HelpCategoryId = 'baslangic' | 'gorev' | 'guvenlik' | 'mali-musavir' | 'sorun' | 'sss';

export interface HelpCategory {
  id: HelpCategoryId;
  trLabel: string;
  enLabel: string;
  emoji: string;
}

export interface HelpArticleI18n {
  title: string;
  /** One line for the article list. */
  summary: string;
  /** Shown one paragraph each. */
  body: readonly string[];
}

export interface HelpArticle {
  id: string;
  category: HelpCategoryId;
  /** Screens on which the article is featured. */
  relatedRoutes: readonly Route[];
  /** Smaller first in every list. */
  order: number;
  /** Path of the full article below the help site's root. */
  externalSlug: string;
  i18n: Record<DesktopLocale, HelpArticleI18n>;
}

const DEFAULT_HELP_SITE_BASE = 'https://help.velmora.example';

/** Root of the help site, a build-time setting (VITE_HELP_SITE_BASE); no trailing "/". */
export const HELP_SITE_BASE: string = (
  (import.meta.env.VITE_HELP_SITE_BASE as string | undefined)?.trim() || DEFAULT_HELP_SITE_BASE
).replace(/\/+$/, '');

export function articleUrl(article: HelpArticle): string {
  return `${HELP_SITE_BASE}/${article.externalSlug}`;
}

/** The host name the drawer's footer link shows. */
export function helpSiteHost(): string {
  try {
    return new URL(HELP_SITE_BASE).host;
  } catch {
    return HELP_SITE_BASE;
  }
}

export const HELP_CATEGORIES: readonly HelpCategory[] = [
  { id: 'baslangic', emoji: '🚀', trLabel: 'Başlangıç', enLabel: 'Getting Started' },
  { id: 'gorev', emoji: '💾', trLabel: 'Yedek Görevleri', enLabel: 'Backup Jobs' },
  { id: 'guvenlik', emoji: '🔒', trLabel: 'Güvenlik & KVKK', enLabel: 'Security & Privacy' },
  { id: 'mali-musavir', emoji: '📊', trLabel: 'Mali Müşavir', enLabel: 'Accountants' },
  { id: 'sorun', emoji: '🛠️', trLabel: 'Sorun Giderme', enLabel: 'Troubleshooting' },
  { id: 'sss', emoji: '❓', trLabel: 'SSS', enLabel: 'FAQ' },
];

// The operator's contact details live in the catalogue; the articles quote the same values.
const SUPPORT_EMAIL = trMessages.desktop.settings.supportEmailValue;
const SUPPORT_FORM = trMessages.desktop.settings.supportFormValue;

export const HELP_ARTICLES: readonly HelpArticle[] = [
  {
    id: 'ilk-yedek',
    category: 'baslangic',
    relatedRoutes: ['dashboard', 'jobs', 'jobs-new'],
    order: 10,
    externalSlug: 'baslangic/ilk-yedek-desktop',
    i18n: {
      tr: {
        title: 'İlk yedeğinizi 30 saniyede oluşturun',
        summary: "Yedek Görevleri'ni açın, \"+ Yeni Görev\"e basın; türü, kaynağı ve zamanlamayı seçin.",
        body: [
          "Üst çubuktan Yedek Görevleri'ne gidin ve \"+ Yeni Görev\" düğmesine basın. Önce neyi yedekleyeceğinizi seçin: bir klasör, bir veritabanı, Logo, Mikro, Eta veya Netsis gibi bir muhasebe programı, bir e-posta kutusu ya da bir Outlook PST dosyası.",
          'Kaynakları (klasörler veya veritabanı bilgileri) ekleyin, sonra görevin ne sıklıkla çalışacağını seçin. Zamanlama, saniye alanıyla başlayan altı alanlı bir cron ifadesidir; 0 0 22 * * * her gün 22:00 demektir.',
          'Görevi kaydedin. Görev hesabınıza kaydedilir ve Yedek Görevleri listesinde görünür; üzerine tıklayınca sonraki çalışma zamanını, çalışma geçmişini ve 365 günlük etkinliğini görürsünüz.',
        ],
      },
      en: {
        title: 'Create your first backup in 30 seconds',
        summary: 'Open Backup Jobs, press "+ New Job", then pick a type, a source and a schedule.',
        body: [
          'Go to Backup Jobs in the top bar and press "+ New Job". First pick what to back up: a folder, a database, an accounting program such as Logo, Mikro, Eta or Netsis, a mailbox or an Outlook PST file.',
          'Add the sources (folders or database details), then choose how often the job runs. The schedule is a six-field cron pattern that starts with the seconds; 0 0 22 * * * means every day at 22:00.',
          'Save the job. It is stored in your account and shows in the Backup Jobs list; click it to see its next run, its run history and its 365-day activity.',
        ],
      },
    },
  },
  {
    id: 'master-parola',
    category: 'guvenlik',
    relatedRoutes: ['setup'],
    order: 20,
    externalSlug: 'kvkk/aydinlatma',
    i18n: {
      tr: {
        title: 'Master parola nedir, neden kritik?',
        summary: 'Master parola yedeklerinizi şifreleyen anahtarı üretir ve bu bilgisayardan hiç çıkmaz.',
        body: [
          'Master parolayı kurulumda bir kez belirlersiniz; en az 12 karakter olmalıdır. Bu bilgisayarda Argon2id ile master anahtarınıza dönüştürülür; yerel yedek deponuzun parolası da bu anahtardan türetilir.',
          'Master parola, master anahtar ve depo parolası hiçbir zaman hizmete gönderilmez. Yalnızca program açıkken bellekte tutulur ve çıkış yaptığınızda silinir.',
          'Her açılışta önce oturum açar, sonra master parolayla kilidi açarsınız. Yanlış denemeler sayılır: üst üste üç yanlışta ekran bir dakika bekler; tekrarlanan hatalarda hizmet kilit açmayı birkaç dakikalığına durdurabilir.',
        ],
      },
      en: {
        title: 'What is a master password and why does it matter?',
        summary: 'The master password makes the key that encrypts your backups; it never leaves this computer.',
        body: [
          'You choose the master password once, at set-up; it must be at least 12 characters long. On this computer it is turned into your master key with Argon2id, and the password of your local backup repository is derived from that key.',
          'The master password, the master key and the repository password are never sent to the service. They are kept in memory only while the program runs and are wiped when you sign out.',
          'After every start you sign in and then unlock with the master password. Wrong attempts are counted: after three in a row the screen waits a minute, and after repeated failures the service may refuse unlocking for a few minutes.',
        ],
      },
    },
  },
  {
    id: 'kvkk-uyumu',
    category: 'guvenlik',
    relatedRoutes: [],
    order: 30,
    externalSlug: 'kvkk/aydinlatma',
    i18n: {
      tr: {
        title: 'KVKK uyumluluğu — verileriniz nasıl korunuyor?',
        summary: 'Dosyalarınız saklanmadan önce bu bilgisayarda şifrelenir; hizmette onları açacak bir anahtar yoktur.',
        body: [
          'Yedekler cihazınızda şifrelenir. Yerel yedek deposu, bu programın master parolanızdan türettiği bir parolayla şifrelenir.',
          'Hizmet; hesabınızı, yedek görevlerinizin ayarlarını, çalışma sonuçlarını ve master anahtarınızla mühürlenmiş kurtarma anahtarınızı saklar. Mühürlü kurtarma anahtarını da yedeklerinizi de açamaz.',
          'Oturumunuz yalnızca bellekte tutulur ve program kapanınca sona erer. Yedeklerinizdeki kişisel verilere kimin erişeceğine siz karar verirsiniz: master parolanızı ve kurtarma anahtarınızı kimseyle paylaşmayın.',
        ],
      },
      en: {
        title: 'KVKK / GDPR compliance — how is your data protected?',
        summary: 'Your files are encrypted on this computer before they are stored; the service holds no key that opens them.',
        body: [
          'Backups are encrypted on your device. The local backup repository is encrypted with a password that this program derives from your master password.',
          'The service keeps your account, the settings of your backup jobs, the results of their runs and your recovery key sealed under your master key. It can open neither the sealed recovery key nor your backups.',
          'Your sign-in is held in memory only and ends when the program closes. You decide who may reach the personal data in your backups: share your master password and recovery key with nobody.',
        ],
      },
    },
  },
  {
    id: 'logo-mikro-eta',
    category: 'mali-musavir',
    relatedRoutes: ['jobs', 'jobs-new'],
    order: 40,
    externalSlug: 'mali-musavir/',
    i18n: {
      tr: {
        title: 'Logo / Mikro / Eta / Netsis için doğru saat seçimi',
        summary: 'Muhasebe veritabanlarını mesai dışında, kimse fiş girmezken yedekleyin.',
        body: [
          'Muhasebe programları verilerini, çalışırken değişen bir veritabanında tutar. Güvenebileceğiniz yedek, kimsenin kayıt girmediği bir anda alınandır; bu görevleri mesai sonrasına, örneğin her gün 22:00 için 0 0 22 * * * olarak planlayın.',
          "Görev sihirbazında programınızın preset'ini seçin; olağan kurulum klasörünü doldurur, siz veritabanı adını girersiniz. Kurulumunuz varsayılan yerde değilse yolu kontrol edin.",
          'Görevin sayfasındaki "Sonraki çalışma" satırı görevin ne zaman çalışacağını gösterir. Beyanname döneminde daha sık yedek almayı düşünün; Beyanname dönemi yedek hazırlık takvimi makalesine bakın.',
        ],
      },
      en: {
        title: 'Choosing the right schedule for Logo / Mikro / Eta / Netsis',
        summary: 'Back up accounting databases outside office hours, while nobody is posting entries.',
        body: [
          'Accounting programs keep their data in a database that changes while people work. The backup you can rely on is one taken while nobody enters records, so schedule these jobs after office hours, for example 0 0 22 * * * for every day at 22:00.',
          'In the job wizard pick the preset of your program; it fills in the usual installation folder and you enter the database name. Check the path if your installation is not in the default place.',
          'The "Next run" line on the job\'s page shows when the job will run. During the tax declaration period consider more frequent backups; see the article on the tax declaration backup calendar.',
        ],
      },
    },
  },
  {
    id: 'beyanname-yedek',
    category: 'mali-musavir',
    relatedRoutes: [],
    order: 50,
    externalSlug: 'mali-musavir/',
    i18n: {
      tr: {
        title: 'Beyanname dönemi yedek hazırlık takvimi',
        summary: 'Her ayın 1-25. günleri en yoğun dönemdir; bu günlerde daha sık yedek alın.',
        body: [
          'Beyannamelerin çoğu ayın 1. ve 25. günleri arasında hazırlanır. Veriler en hızlı bu günlerde değişir ve bir günlük işi kaybetmek en pahalı bu dönemde olur; görev sayfası bu günlerde bir hatırlatma gösterir.',
          'Dönem başlamadan her mükellefin görevinin başarıyla çalıştığını kontrol edin: görev sayfası son çalışmaları, hatalarını ve 30 günlük başarı oranını gösterir.',
          'Muhasebe veritabanı için saatlik bir zamanlama (0 0 * * * *) riskteki işi en fazla bir saatle sınırlar; yoğun dönem için bu sıklıkta bir görev planlayın.',
        ],
      },
      en: {
        title: 'Tax declaration backup calendar',
        summary: 'Days 1 to 25 of every month are the busiest; back up more often then.',
        body: [
          'Most declarations are prepared between the 1st and the 25th of the month. Data changes fastest on these days and losing a day of work costs most then, so the job page shows a reminder during this period.',
          'Before the period starts, check that every client\'s job ran successfully: the job page shows the latest runs, their errors and the 30-day success rate.',
          'For the accounting database an hourly schedule (0 0 * * * *) keeps at most one hour of work at risk; plan a job at that frequency for the busy period.',
        ],
      },
    },
  },
  {
    id: 'parola-unutuldu',
    category: 'sorun',
    relatedRoutes: ['setup'],
    order: 60,
    externalSlug: 'sss/guvenlik',
    i18n: {
      tr: {
        title: 'Master parolamı unuttum, ne yapmalıyım?',
        summary: 'Master parolayı kimse sıfırlayamaz; kurtarma anahtarınızı saklayın ve destekle iletişime geçin.',
        body: [
          'Master parola bize hiç gönderilmez; bu yüzden ne hizmet ne de destek ekibi onu gösterebilir veya sıfırlayabilir. Parola olmadan bu program hesabınızın anahtarını çözemez ve yerel yedeklerinizi açamaz.',
          'Kullanmış olabileceğiniz parolaları sakin bir şekilde deneyin: üç yanlış denemeden sonra kilit ekranı bir dakika bekler, tekrarlanan hatalarda hizmet kilit açmayı birkaç dakikalığına durdurur.',
          'Kurulumda gösterilen kurtarma anahtarını kâğıt üzerinde, güvenli bir yerde saklayın; bu sürümde onu kabul eden bir ekran henüz yok. Destekle iletişime geçin ve kurtarma anahtarınızı ya da master parolanızı bize dahil hiç kimseye göndermeyin.',
        ],
      },
      en: {
        title: 'I forgot my master password — what now?',
        summary: 'Nobody can reset the master password; keep your recovery key safe and contact support.',
        body: [
          'The master password is never sent to us, so neither the service nor support can show it or reset it. Without it this program cannot unlock your account\'s key or open your local backups.',
          'Calmly try the passwords you may have used: after three wrong attempts the unlock screen waits a minute, and after repeated failures the service refuses unlocking for a few minutes.',
          'Keep the recovery key you were shown at set-up on paper in a safe place; this version has no screen that accepts it yet. Contact support, and never send your recovery key or master password to anyone, us included.',
        ],
      },
    },
  },
  {
    id: 'kopia-hatasi',
    category: 'sorun',
    relatedRoutes: ['jobs', 'job-detail', 'snapshots'],
    order: 70,
    externalSlug: 'sss/',
    i18n: {
      tr: {
        title: 'Yedek alırken hata aldım, nasıl çözerim?',
        summary: 'Görevi açın, başarısız çalışmanın hata kodunu okuyun; kaynağı ve diski kontrol edin.',
        body: [
          "Görevi Yedek Görevleri'nden açın. Son Yedek Geçmişi'nde başarısız bir çalışma ✗ ile işaretlenir ve hata kodunu ve mesajını gösterir; 365 günlük etkinlikte hatalı günler kırmızıdır.",
          'Hataların çoğunun basit bir nedeni vardır: taşınmış veya adı değişmiş bir klasör, ulaşılamayan bir veritabanı, boş yeri kalmamış bir disk ya da eşleşmeyen bir depo parolası. Nedeni giderin ve sonraki çalışmayı izleyin.',
          'Program yedekleri Kopia aracıyla alır; araç programın yanında kopia adıyla bulunmalıdır. Hata sürerse hata kodunu ve çalışmanın saatini not edip destekle iletişime geçin.',
        ],
      },
      en: {
        title: 'I got an error while backing up — how to fix it?',
        summary: 'Open the job, read the error code of the failed run, then check the source and the disk.',
        body: [
          'Open the job from Backup Jobs. In Recent Run History a failed run is marked ✗ and shows its error code and message; the 365-day activity shows days with errors in red.',
          'Most errors have a plain cause: a folder that was moved or renamed, a database that cannot be reached, a disk without free space, or a repository password that does not match. Remove the cause, then watch the next run.',
          'The program makes its backups with the Kopia tool, which must sit beside the program under the name kopia. If the error persists, note the error code and the time of the run and contact support.',
        ],
      },
    },
  },
  {
    id: 'kisayollar',
    category: 'sss',
    relatedRoutes: [],
    order: 80,
    externalSlug: 'sss/',
    i18n: {
      tr: {
        title: 'Klavye kısayolları',
        summary: 'F1 yardımı her yerde açar; Esc kapatır; Ctrl+F yardımda arar.',
        body: [
          "F1, yazı yazarken bile her ekranda Yardım Merkezi'ni açar ve kapatır. İmleç bir metin alanında değilken ? tuşu da aynı işi yapar.",
          "Yardım Merkezi açıkken Esc onu kapatır, Ctrl+F ise arama alanına geçer ve içindeki metni seçer.",
          'Tanıtım turunda sağ ok veya Enter sonraki adımı, sol ok önceki adımı gösterir; Esc turu kapatır. Tur, siz Bitir veya Atla diyene kadar sonraki kilit açışınızda yeniden gösterilir.',
        ],
      },
      en: {
        title: 'Keyboard shortcuts',
        summary: 'F1 opens help anywhere; Esc closes it; Ctrl+F searches it.',
        body: [
          'F1 opens and closes the Help Center on every screen, even while you are typing. The ? key does the same when the cursor is not in a text field.',
          'While the Help Center is open, Esc closes it and Ctrl+F moves to the search field and selects its text.',
          'In the guided tour, the right arrow or Enter shows the next step and the left arrow the previous one; Esc closes the tour. Until you press Finish or Skip, the tour shows again after your next unlock.',
        ],
      },
    },
  },
  {
    id: 'snapshot-geri-yukle',
    category: 'gorev',
    relatedRoutes: ['snapshots', 'restore', 'dashboard'],
    order: 90,
    externalSlug: 'baslangic/geri-yukleme',
    i18n: {
      tr: {
        title: "Snapshot'tan dosya geri yükleme",
        summary: 'Bir geri yükleme isteğini kabul edin, bir klasör seçin; snapshot bu bilgisayara geri yüklenir.',
        body: [
          'Her yedek bir snapshot olarak saklanır; üst çubuktaki Yedekler sayfası snapshot\'ları kaynağı, yılı, boyutu ve tarihiyle listeler.',
          "Geri yükleme, örneğin telefonunuzdan gönderilen bir geri yükleme isteğiyle başlar. Geri Yükle İstekleri'ni açın, isteği seçin ve Kabul et'e basın; ardından dosyaların yazılacağı klasörü seçin.",
          'Dosyalar bu bilgisayarda depo parolanızla çözülür ve seçtiğiniz klasöre yazılır; bu sırada bir satır ilerleme yüzdesini gösterir. Bitince istek tamamlandı olarak işaretlenir. Mevcut dosyaların üzerine yazılmaması için boş bir klasör seçin.',
        ],
      },
      en: {
        title: 'Restore files from a snapshot',
        summary: 'Accept a restore request and choose a folder; the snapshot is restored on this computer.',
        body: [
          'Every backup is kept as a snapshot; the Backups page in the top bar lists them with their source, year, size and date.',
          'A restore starts from a restore request, for example one sent from your phone. Open Restore Requests, select the request and press Accept; then choose the folder the files should go to.',
          'The files are decrypted on this computer with your repository password and written into that folder while a line shows the progress in per cent. When it ends, the request is marked completed. Choose an empty folder so that no existing file is overwritten.',
        ],
      },
    },
  },
  {
    id: 'byos-baglama',
    category: 'gorev',
    relatedRoutes: ['settings', 'dashboard'],
    order: 15,
    externalSlug: 'byos/',
    i18n: {
      tr: {
        title: "Kendi Drive / OneDrive'ınıza yedekleme (BYOS)",
        summary: 'Kendi depolamanızı getirin: şifreli yedekleriniz size ait bir bulut hesabında durur.',
        body: [
          'BYOS (kendi depolamanı getir) ile şifreli yedekleriniz sunucularımızda değil, size ait bir Google Drive veya OneDrive hesabında tutulur. Veriler bilgisayarınızdan çıkmadan şifrelenir; depolama sağlayıcısı yalnızca şifreli dosyalar görür.',
          'Masaüstü programının bu sürümü deposunu bu bilgisayarda tutar ve bir depolama hesabı bağlama ekranı sunmaz. BYOS\'un planınızda olup olmadığını destek ekibine sorun.',
          'Kendi bulut hesabınızdaki kullanım, sağlayıcınızın panelinde görünür; buradaki Ayarlar sayfası snapshot\'larınızın toplam boyutunu gösterir.',
        ],
      },
      en: {
        title: 'Back up to your own Drive / OneDrive (BYOS)',
        summary: 'Bring your own storage: your encrypted backups stay in a cloud account that belongs to you.',
        body: [
          'With BYOS (bring your own storage) your encrypted backups are kept in a Google Drive or OneDrive account of your own instead of on our servers. The data is encrypted before it leaves your computer, so the storage provider sees only encrypted files.',
          'This version of the desktop program keeps its repository on this computer and has no screen for connecting a storage account. Ask support whether BYOS is available on your plan.',
          "The space used in your own cloud account shows on your provider's dashboard; the Settings page here shows the total size of your snapshots.",
        ],
      },
    },
  },
  {
    id: 'devir-paketi',
    category: 'guvenlik',
    relatedRoutes: ['settings'],
    order: 110,
    externalSlug: 'mali-musavir/mukellef-devri',
    i18n: {
      tr: {
        title: 'Hesabınızı başka bir kullanıcıya devretme',
        summary: 'Büro devri veya mükellefin başka bir müşavire geçmesi: ne taşınır, yeni kullanıcının neye ihtiyacı var?',
        body: [
          'Bir büro el değiştirdiğinde ya da bir mükellef başka bir mali müşavire geçtiğinde, hesabın yedekleri hizmetin başka bir kullanıcısına devredilebilir. Bu program devri başlatmaz; devri destek ekibiyle birlikte planlarsınız.',
          'Yedekler master anahtarla şifreli kalır. Devralan kişinin kendi bilgisayarında kilidi açması için master parolaya ihtiyacı vardır; parolanın nasıl iletileceğini yüz yüze kararlaştırın, asla e-posta veya mesajla göndermeyin.',
          'Artık kullanmadığınız bilgisayarlarda programı kapatın: oturum yalnızca bellekte tutulduğu için program kapanınca oturum da sona erer.',
        ],
      },
      en: {
        title: 'Transfer your account to another user',
        summary: 'Handing over an office, or a client moving to another accountant: what moves and what the new user needs.',
        body: [
          'When an office changes hands or a client moves to another accountant, the account\'s backups can be handed over to another user of the service. This program does not start a transfer; you plan it together with support.',
          'The backups stay encrypted under the master key. Whoever takes over needs the master password to unlock on their own computer; agree in person how it is passed on, never by e-mail or message.',
          'Close the program on computers you no longer use: the sign-in is held in memory only, so it ends when the program closes.',
        ],
      },
    },
  },
  {
    id: 'destek',
    category: 'sss',
    relatedRoutes: [],
    order: 120,
    externalSlug: 'sss/',
    i18n: {
      tr: {
        title: 'Destek nasıl alınır?',
        summary: 'Destek ekibine e-posta yazın veya web formunu kullanın; görev adını, saati ve hata kodunu hazır tutun.',
        body: [
          `${SUPPORT_EMAIL} adresine yazın veya ${SUPPORT_FORM} adresindeki web formunu kullanın; ikisi de Ayarlar sayfasında da yer alır.`,
          'Görevin adını, çalışmanın saatini ve görevin çalışma geçmişinde gösterilen hata kodunu bildirin. Görev sayfasının bir ekran görüntüsü de işimizi kolaylaştırır.',
          'Master parolanızı veya kurtarma anahtarınızı asla göndermeyin: destek ekibi bunları hiçbir zaman istemez ve kullanamaz.',
        ],
      },
      en: {
        title: 'How to get support',
        summary: 'E-mail support or use the web form; have the job name, the time and the error code ready.',
        body: [
          `Write to ${SUPPORT_EMAIL} or use the web form at ${SUPPORT_FORM}; both are listed on the Settings page as well.`,
          "Tell us the job's name, the time of the run and the error code shown in the job's run history. A screenshot of the job page helps too.",
          'Never send your master password or recovery key: support never asks for them and cannot use them.',
        ],
      },
    },
  },
];
